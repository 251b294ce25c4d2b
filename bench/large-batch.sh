#!/usr/bin/env bash
# Whether a long batch stays flat: converts 100 and then 10 000 tiny WAV files with two jobs
# and compares the peak memory (from /usr/bin/time) and the most descriptors the process
# held open (sampled from /proc while it runs) of the two runs.
#   bench/large-batch.sh [build-folder] [FILES]   (default: build, 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
convert="${1:-build}/bin/vornic-convert"
count=${2:-10000}
[[ -x "$convert" ]] || { echo "large-batch: build first ($convert is missing)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
sox -n -r 44100 -c 2 -b 16 "$work/tiny.wav" synth 0.05 sine 440 vol 0.5
echo "preparing $count tiny WAV files..."
for ((i = 0; i < count; i++)); do
    ln "$work/tiny.wav" "$work/in/t$i.wav"
done

# run N: converts the first N files; prints "peak-kB most-descriptors seconds".
run() {
    local n=$1 out="$work/out-$1"
    rm -rf "$out"
    mkdir -p "$out"
    # The file list goes in on the command line in pieces small enough for the kernel.
    local -a files=()
    for ((i = 0; i < n; i++)); do files+=("$work/in/t$i.wav"); done
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/peak" "$convert" -q -j 2 -t wav -o "$out" "${files[@]}" &
    local timer=$! most=0 fds pid
    while kill -0 "$timer" 2>/dev/null; do
        pid=$(pgrep -P "$timer" vornic-convert || true)
        if [[ -n "$pid" ]]; then
            fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
            ((fds > most)) && most=$fds
        fi
        sleep 0.05
    done
    wait "$timer"
    end=$(date +%s%N)
    local written
    written=$(ls "$out" | wc -l)
    [[ "$written" == "$n" ]] || { echo "large-batch: $written of $n files written" >&2; exit 1; }
    echo "$(cat "$work/peak") $most $(((end - start) / 1000000))"
}

read -r small_peak small_fds small_ms < <(run 100)
read -r large_peak large_fds large_ms < <(run "$count")
awk -v sp="$small_peak" -v lp="$large_peak" -v sf="$small_fds" -v lf="$large_fds" \
    -v sm="$small_ms" -v lm="$large_ms" -v n="$count" 'BEGIN {
    printf "%-28s %8s %8s %8s\n", "", "100", n, "ratio"
    printf "%-28s %8d %8d %8.3f\n", "peak memory (kB)", sp, lp, lp / sp
    printf "%-28s %8d %8d %8.3f\n", "most open descriptors", sf, lf, (sf > 0 ? lf / sf : 0)
    printf "%-28s %8.2f %8.2f\n", "ms per file", sm / 100, lm / n
}'
