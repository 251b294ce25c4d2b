#!/usr/bin/env bash
# Times vornic-convert against the reference command-line tools on the same input, in one
# run, and prints each ratio (ours / reference; below 1 is faster). Each side runs several
# times alternately and the best time counts, since these machines are shared and noisy.
#   bench/compare.sh [build-folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
convert="$bin/vornic-convert"
[[ -x "$convert" ]] || { echo "compare: build first ($convert is missing)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

now_ns() { date +%s%N; }

# best_time VAR command...: the fastest of $runs runs, in milliseconds.
time_once() {
    local start end
    start=$(now_ns)
    "$@" >/dev/null 2>&1
    end=$(now_ns)
    echo $(( (end - start) / 1000000 ))
}

compare() {
    local label="$1"; shift
    local -a ours reference
    local split=0 arg
    for arg in "$@"; do
        if [[ "$arg" == "--" ]]; then split=1; continue; fi
        if (( split )); then reference+=("$arg"); else ours+=("$arg"); fi
    done
    local best_ours=999999999 best_ref=999999999 t
    for ((i = 0; i < runs; i++)); do
        t=$(time_once "${ours[@]}"); (( t < best_ours )) && best_ours=$t
        t=$(time_once "${reference[@]}"); (( t < best_ref )) && best_ref=$t
    done
    awk -v label="$label" -v o="$best_ours" -v r="$best_ref" \
        'BEGIN { printf "%-40s ours %6d ms  reference %6d ms  ratio %.2f\n", label, o, r, (r > 0 ? o / r : 0) }'
}

echo "preparing a 10-minute 16-bit stereo WAV..."
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 600 sine 440 vol 0.5
mkdir -p "$work/ours"

compare "WAV 16-bit -> WAV 16-bit (sox)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.wav" -- \
    sox "$work/in.wav" "$work/ref.wav"
