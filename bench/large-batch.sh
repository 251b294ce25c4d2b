#!/usr/bin/env bash
# Whether a long batch stays flat: converts 10 000 tiny WAV files with two jobs and compares
# the peak memory (VmHWM) and the most open descriptors and threads seen while its first fifth
# ran (at least the first 100 files) with those over the whole batch. A separate 100-file batch is shown beside it: the difference to that
# one is what holding the longer list costs, not what finished files leave behind.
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

# run N: converts the first N files; prints "early-hwm-kB early-fds early-threads hwm-kB fds
# threads peak-kB ms" (early: the most seen until a fifth of the files were done; then over the whole
# batch), sampling /proc while the batch runs.
run() {
    local n=$1 out="$work/out-$1"
    rm -rf "$out"
    mkdir -p "$out"
    local -a files=()
    for ((i = 0; i < n; i++)); do files+=("$work/in/t$i.wav"); done
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/peak" "$convert" -q -j 2 -t wav -o "$out" "${files[@]}" &
    local timer=$! pid="" early_hwm=0 early_fds=0 early_threads=0 last_hwm=0 last_fds=0
    local last_threads=0 hwm fds threads done_count
    while kill -0 "$timer" 2>/dev/null; do
        [[ -n "$pid" ]] || pid=$(pgrep -P "$timer" vornic-convert || true)
        if [[ -n "$pid" ]]; then
            hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
            fds=$( (ls "/proc/$pid/fd" 2>/dev/null || true) | wc -l)
            threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
            if [[ -n "$hwm" && -n "$threads" && "$fds" -gt 0 ]]; then
                done_count=$(find "$out" -maxdepth 1 -name '*.wav' | wc -l)
                if ((done_count < (n >= 500 ? n / 5 : 100) || early_hwm == 0)); then
                    early_hwm=$hwm
                    ((fds > early_fds)) && early_fds=$fds
                    ((threads > early_threads)) && early_threads=$threads
                fi
                last_hwm=$hwm
                ((fds > last_fds)) && last_fds=$fds
                ((threads > last_threads)) && last_threads=$threads
            fi
        fi
        sleep 0.05
    done
    wait "$timer"
    end=$(date +%s%N)
    local written
    written=$(ls "$out" | wc -l)
    [[ "$written" == "$n" ]] || { echo "large-batch: $written of $n files written" >&2; exit 1; }
    echo "$early_hwm $early_fds $early_threads $last_hwm $last_fds $last_threads" \
        "$(cat "$work/peak") $(((end - start) / 1000000))"
}

read -r _ _ _ _ small_fds _ small_peak small_ms < <(run 100)
read -r early_hwm early_fds early_threads last_hwm last_fds last_threads large_peak large_ms \
    < <(run "$count")
awk -v eh="$early_hwm" -v ef="$early_fds" -v lh="$last_hwm" -v lf="$last_fds" \
    -v et="$early_threads" -v lt="$last_threads" \
    -v lp="$large_peak" -v sp="$small_peak" -v sf="$small_fds" \
    -v sm="$small_ms" -v lm="$large_ms" -v n="$count" 'BEGIN {
    printf "one batch of %d files:\n", n
    printf "  %-26s %10s %10s %8s\n", "", "first fifth", "all", "ratio"
    printf "  %-26s %10d %10d %8.3f\n", "peak memory (kB)", eh, lh, (eh > 0 ? lh / eh : 0)
    printf "  %-26s %10d %10d %8.3f\n", "most open descriptors", ef, lf, (ef > 0 ? lf / ef : 0)
    printf "  %-26s %10d %10d %8.3f\n", "most threads", et, lt, (et > 0 ? lt / et : 0)
    printf "beside a batch of 100 files:\n"
    printf "  %-26s %10s %10s %8s\n", "", "100", n, "ratio"
    printf "  %-26s %10d %10d %8.3f\n", "peak memory (kB)", sp, lp, lp / sp
    printf "  %-26s %10d %10d %8.3f\n", "most open descriptors", sf, lf, (sf > 0 ? lf / sf : 0)
    printf "  %-26s %10.2f %10.2f\n", "ms per file", sm / 100, lm / n
}'
