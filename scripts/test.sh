#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; then runs the suites labelled
# "sanitize" again under ASan+UBSan, the threaded ones labelled "tsan" under ThreadSanitizer, and
# each libFuzzer target (clang) over its checked-in seeds. Any failure fails the run: no retries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)
start=$SECONDS
# No GigE adapter by default: producers loaded by the tests would otherwise broadcast discovery on
# the machine's own network. A test that wants adapters names them itself, inside its namespace.
export ZV_GIGE_ADAPTERS=

stage() {
    echo "== $1 ($((SECONDS - start)) s)"
}

# The four build trees take about 7 GB; a disk that fills mid-build shows only as compiler errors.
echo "disk space left for the build trees: $(df -Ph "$root" | awk 'NR == 2 {print $4}') (a full run takes about 7 GB)"

stage "build and all tests"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DZV_SANITIZE=ON -DZV_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
# intercept_tls_get_addr=0: this libasan (GCC 12) guesses the size of a dlopen'd module's
# thread-local block from the 16 bytes before it whenever the block starts 16 bytes into a page;
# the block comes from malloc, those bytes are the allocator's own header, and the leak check at
# exit then scans a made-up range and dies ("Tracer caught signal 11"), depending only on heap
# layout. Without the guess the blocks are still scanned through the thread's own TLS vector.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" -L sanitize

stage "ThreadSanitizer"
bash scripts/build.sh build-tsan -DZV_TSAN=ON -DZV_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
# intercept_tls_get_addr=0 for the same runtime fault as in the ASan stage: the guessed range of a
# dlopen'd module's thread-local block makes this libtsan map shadow for a made-up address and abort
# ("ThreadSanitizer failed to allocate ...") when a new thread first touches a .cti's thread-locals.
export TSAN_OPTIONS="second_deadlock_stack=1 intercept_tls_get_addr=0 suppressions=$root/.ci/tsan.supp"
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -L tsan
# The C API's own C programs, which carry no label of their own for this stage.
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -R '^zv_capi_[a-z_]*_c$'
unset TSAN_OPTIONS

stage "libFuzzer targets over their seeds"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DZV_FUZZ=ON -DZV_BUILD_GUI=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel "$jobs" --target zv_fuzzers
ctest --test-dir build-fuzz --output-on-failure --parallel "$jobs" -L fuzz

stage "done"
