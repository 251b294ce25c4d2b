#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              build into build/ and run the tests
#   scripts/test.sh --sanitize   the same with AddressSanitizer + UBSan, in build-sanitize/
#   scripts/test.sh --tsan       the same with ThreadSanitizer, in build-tsan/
#   scripts/test.sh --fuzz [SECONDS]  builds the fuzz targets of tests/fuzz with clang into
#                                build-fuzz/ and runs each for SECONDS (default 60) under
#                                AddressSanitizer + UBSan (scripts/fuzz.sh)
# Extra arguments after -- go to ctest (for example: -- -L engine, -- -R SampleContainer);
# with --fuzz they name the targets to run (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=()
fuzz_seconds=
while [[ $# -gt 0 ]]; do
    case "$1" in
        --sanitize) build_dir=build-sanitize; cmake_args+=(-DVORNIC_SANITIZE=ON -DVORNIC_BUILD_BENCH=OFF) ;;
        --tsan) build_dir=build-tsan; cmake_args+=(-DVORNIC_TSAN=ON -DVORNIC_BUILD_BENCH=OFF) ;;
        --fuzz)
            build_dir=build-fuzz
            fuzz_seconds=60
            if [[ $# -gt 1 && "$2" =~ ^[0-9]+$ ]]; then
                fuzz_seconds=$2
                shift
            fi
            ;;
        --) shift; break ;;
        *) echo "usage: scripts/test.sh [--sanitize|--tsan|--fuzz [SECONDS]] [-- ctest arguments]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh
if [[ -n "$fuzz_seconds" ]]; then
    exec scripts/fuzz.sh "$fuzz_seconds" "$@"
fi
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
