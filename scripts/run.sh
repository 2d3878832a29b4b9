#!/usr/bin/env bash
# Installs what is needed, builds the suite and shows what was built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build
echo "Built in $root/build/bin:"
ls -l build/bin
