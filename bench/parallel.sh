#!/usr/bin/env bash
# What a second job gives. Times, alternately and best of several runs:
#  - 8 one-minute WAV -> MP3 (LAME defaults) with -j 2 against -j 1, and checks that both
#    write the same bytes;
#  - two lame processes side by side against one after the other on the same files, which
#    is what the hardware gives.
#   bench/parallel.sh [build-folder]   (default: build; RUNS sets the runs, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
convert="${1:-build}/bin/vornic-convert"
[[ -x "$convert" ]] || { echo "parallel: build first ($convert is missing)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-3}

# shellcheck source=bench/timing.sh
source bench/timing.sh

echo "preparing 8 one-minute WAV files..."
files=()
for i in 1 2 3 4 5 6 7 8; do
    sox -n -r 44100 -c 2 -b 16 "$work/song$i.wav" synth 60 pinknoise vol 0.5
    files+=("$work/song$i.wav")
done
mkdir -p "$work/one" "$work/two" "$work/lame"

"$convert" -q -t mp3 -j 1 -o "$work/one" "${files[@]}"
"$convert" -q -t mp3 -j 2 -o "$work/two" "${files[@]}"
for i in 1 2 3 4 5 6 7 8; do
    cmp -s "$work/one/song$i.mp3" "$work/two/song$i.mp3" ||
        { echo "parallel: song$i.mp3 differs between -j 1 and -j 2" >&2; exit 1; }
done
echo "-j 2 and -j 1 wrote the same 8 files"

side_by_side() {
    local half
    for half in "1 2 3 4" "5 6 7 8"; do
        (for i in $half; do lame --quiet "$work/song$i.wav" "$work/lame/song$i.mp3"; done) &
    done
    wait
}
one_after_other() {
    for i in 1 2 3 4 5 6 7 8; do lame --quiet "$work/song$i.wav" "$work/lame/song$i.mp3"; done
}

compare "8 x 1 min WAV -> MP3, -j 2 / -j 1" \
    "$convert" -q -t mp3 -j 2 -o "$work/two" "${files[@]}" -- \
    "$convert" -q -t mp3 -j 1 -o "$work/one" "${files[@]}"
compare "lame: two side by side / one after the other" side_by_side -- one_after_other
