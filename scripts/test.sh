#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              build into build/ and run the tests
#   scripts/test.sh --sanitize   the same with AddressSanitizer + UBSan, in build-sanitize/
#   scripts/test.sh --tsan       the same with ThreadSanitizer, in build-tsan/
# Extra arguments after -- go to ctest (for example: -- -L engine, -- -R SampleContainer).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --sanitize) build_dir=build-sanitize; cmake_args+=(-DVORNIC_SANITIZE=ON -DVORNIC_BUILD_BENCH=OFF) ;;
        --tsan) build_dir=build-tsan; cmake_args+=(-DVORNIC_TSAN=ON -DVORNIC_BUILD_BENCH=OFF) ;;
        --) shift; break ;;
        *) echo "usage: scripts/test.sh [--sanitize|--tsan] [-- ctest arguments]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir"

export QT_QPA_PLATFORM=offscreen
if [[ "$build_dir" == build-sanitize ]]; then
    # Without intercept_tls_get_addr=0 the leak check at exit crashes on the dynamic
    # thread-local blocks of the FFmpeg libraries (GCC 12's sanitizer runtime with glibc 2.36).
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest_args=()
if [[ "$build_dir" == build-tsan ]]; then
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # Debian's Qt is not built with ThreadSanitizer, which then takes Qt's own locking for
    # races: the desktop program's tests run in the other builds only.
    ctest_args+=(-LE app)
fi
# A test that hangs fails after ten minutes instead of holding up the whole run.
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$(nproc)" "${ctest_args[@]}" "$@"
