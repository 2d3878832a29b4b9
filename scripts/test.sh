#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; then builds the
# unit suites labelled "sanitize" with ASan+UBSan and runs them again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

bash scripts/build.sh build-asan -DZV_SANITIZE=ON -DZV_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
# LeakSanitizer's exit-time tracer can crash on its own ("Tracer caught signal 11")
# while a process ends; a test that fails twice is a real failure.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs" -L sanitize --repeat until-pass:2
