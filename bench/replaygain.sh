#!/usr/bin/env bash
# What measuring loudness costs. Times, alternately and best of several runs:
#  - WAV -> MP3 of a 3-minute file with ReplayGain tags against ReplayGain off;
#  - `vornic-convert --replaygain-scan` on 10 FLAC files against `loudgain` on the same
#    files (both measure and write tags in place).
#   bench/replaygain.sh [build-folder]   (default: build; RUNS sets the runs, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
convert="${1:-build}/bin/vornic-convert"
[[ -x "$convert" ]] || { echo "replaygain: build first ($convert is missing)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

# shellcheck source=bench/timing.sh
source bench/timing.sh

echo "preparing a 3-minute WAV and 10 one-minute FLAC files..."
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 180 pluck A2 pluck E3 tremolo 3 60 gain 6
mkdir -p "$work/on" "$work/off" "$work/ours" "$work/theirs"
for i in $(seq 1 10); do
    sox -n -r 44100 -c 2 -b 16 "$work/ours/$i.flac" synth 60 pluck A2 pluck E3 \
        tremolo "$i" 60 gain -"$i"
done
cp "$work"/ours/*.flac "$work/theirs/"

compare "WAV -> MP3, 3 min: ReplayGain tags / off" \
    "$convert" -q -t mp3 --set replayGain=1 -o "$work/on" "$work/song.wav" -- \
    "$convert" -q -t mp3 -o "$work/off" "$work/song.wav"

compare "--replaygain-scan --album, 10 FLAC / loudgain -a" \
    "$convert" --replaygain-scan --album "$work"/ours/*.flac -- \
    loudgain -q -a -s i "$work"/theirs/*.flac
