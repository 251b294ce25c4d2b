#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang into build-fuzz/ and runs each one for a
# while under AddressSanitizer + UBSan, as many at once as there are cores.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    (scripts/test.sh --fuzz runs it after setup.sh)
# Each target starts from a copy of its seed corpus (tests/fuzz/corpus/<target>/); what it
# adds stays in build-fuzz/fuzz-run/<target>/corpus/, never in the repository. Exits 1 when a
# target found a crash, a leak, a hang (one input over 10 s), undefined behaviour or a run
# out of memory, and prints where the input that does it was kept.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[[ $# -gt 0 ]] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi

build_dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DVORNIC_FUZZ=ON -DVORNIC_BUILD_BENCH=OFF
cmake --build "$build_dir" --target fuzz

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    mapfile -t targets < "$build_dir/fuzz-targets.txt"
fi
run_dir=$build_dir/fuzz-run
rm -rf "$run_dir"
mkdir -p "$run_dir"

# The fuzzers write every input to a file: on a RAM disk that is many times faster.
scratch_parent=/dev/shm
[[ -d "$scratch_parent" && -w "$scratch_parent" ]] || scratch_parent=$run_dir
scratch=$(mktemp -d "$scratch_parent/vornic-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# As scripts/test.sh --sanitize sets them (the layers load FFmpeg, whose thread-local blocks
# break the leak check otherwise), and:
# - a smaller quarantine: inputs allocate and free large buffers, and the default 256 MiB of
#   freed memory held back makes every run page-fault;
# - no single allocation over 1 GiB: the codec libraries get a null pointer, which they check,
#   where a few damaged header bytes ask for gigabytes they would never touch (under ASan
#   merely poisoning such a block takes seconds); our own C++ code is reported instead.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:quarantine_size_mb=32:allocator_may_return_null=1:max_allocation_size_mb=1024
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
    local target=$1 folder=$run_dir/$1
    mkdir -p "$folder/corpus" "$folder/findings" "$scratch/$target"
    if [[ -d tests/fuzz/corpus/$target ]]; then
        cp -r "tests/fuzz/corpus/$target/." "$folder/corpus/"
    fi
    local status=0
    # libFuzzer stops itself after SECONDS; the outer limit only catches a fuzzer that cannot.
    # The braces keep the shell's own "Aborted" line about a crashed fuzzer off the terminal.
    { TMPDIR=$scratch/$target timeout -k 30 $((seconds * 2 + 300)) \
        "$build_dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$folder/findings/" "$folder/corpus" \
        > "$folder/log" 2>&1; } 2> /dev/null || status=$?
    echo "$status" > "$folder/status"
}

for target in "${targets[@]}"; do
    if [[ ! -x "$build_dir/bin/$target" ]]; then
        echo "fuzz: no target $target in $build_dir/bin" >&2
        exit 2
    fi
done

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $(nproc) at a time"
running=0
for target in "${targets[@]}"; do
    if [[ $running -ge $(nproc) ]]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

# What a failed run found, from the sanitizer's or libFuzzer's own report.
fault_of() {
    local log=$1 status=$2
    if [[ "$status" == 124 || "$status" == 137 ]]; then
        echo "the fuzzer did not stop in time"
    elif grep -q "ERROR: LeakSanitizer" "$log"; then
        echo "memory leak"
    elif grep -q "ERROR: libFuzzer: timeout" "$log"; then
        echo "hang (an input ran over 10 s)"
    elif grep -q "ERROR: libFuzzer: out-of-memory" "$log"; then
        echo "out of memory"
    elif grep -q "runtime error:" "$log"; then
        echo "undefined behaviour: $(grep -m1 -o 'runtime error:.*' "$log")"
    elif grep -q "^SUMMARY: AddressSanitizer" "$log"; then
        grep -m1 "^SUMMARY: AddressSanitizer" "$log" | sed 's/^SUMMARY: //'
    else
        echo "crash: $(grep -m1 -E "ERROR: (AddressSanitizer|libFuzzer)" "$log" || echo "see the log")"
    fi
}

failed=0
for target in "${targets[@]}"; do
    folder=$run_dir/$target
    status=$(cat "$folder/status" 2>/dev/null || echo "?")
    runs=$(grep -o "stat::number_of_executed_units: [0-9]*" "$folder/log" | tail -n 1 |
        grep -o "[0-9]*$" || true)
    if [[ -z "$runs" ]]; then
        runs=$(grep -o "^#[0-9]*" "$folder/log" | tail -n 1 | tr -d '#' || true)
    fi
    if [[ "$status" == 0 ]]; then
        printf '%-28s %10s runs  ok\n' "$target" "${runs:-?}"
        continue
    fi
    failed=1
    printf '%-28s %10s runs  FAILED: %s\n' "$target" "${runs:-?}" "$(fault_of "$folder/log" "$status")"
    for input in "$folder"/findings/*; do
        [[ -e "$input" ]] && echo "    input: $input"
    done
    echo "    log:   $folder/log"
done
exit $failed
