#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh <build-dir> [cmake options...]
# Every processor builds unless ZV_BUILD_JOBS asks for fewer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
jobs=${ZV_BUILD_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0*) echo "ZV_BUILD_JOBS must be a number of jobs above 0, not '$jobs'" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
cmake --build "$root/$dir" --parallel "$jobs"
