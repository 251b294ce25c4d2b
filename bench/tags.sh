#!/usr/bin/env bash
# What copying tags costs. Times, alternately and best of several runs:
#  - WAV -> MP3 of a 3-minute file carrying a 1 MB cover, tags copied against not copied;
#  - `vornic-convert --info` over 200 tagged files against an ffprobe loop over them.
#   bench/tags.sh [build-folder]   (default: build; RUNS sets the runs, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
convert="${1:-build}/bin/vornic-convert"
[[ -x "$convert" ]] || { echo "tags: build first ($convert is missing)" >&2; exit 1; }
python=/usr/bin/python3 # mutagen is Debian's python3-mutagen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

# shellcheck source=bench/timing.sh
source bench/timing.sh

echo "preparing a 3-minute WAV with a 1 MB cover and 200 tagged MP3 files..."
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 180 pinknoise vol 0.5
head -c 1048576 /dev/urandom >"$work/cover.bin"
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 2 sine 440 vol 0.5
lame --quiet -b 128 "$work/short.wav" "$work/short.mp3"
"$python" - "$work" <<'PY'
import shutil, sys
from mutagen.id3 import APIC, ID3, TALB, TIT2, TPE1, TRCK
from mutagen.wave import WAVE
work = sys.argv[1]
cover = b"\xff\xd8\xff\xe0" + open(work + "/cover.bin", "rb").read()
def frames(tags, title):
    tags.add(TIT2(encoding=3, text=title))
    tags.add(TPE1(encoding=3, text=["First Artist", "Second Artist"]))
    tags.add(TALB(encoding=3, text="An Album"))
    tags.add(TRCK(encoding=3, text="3/12"))
wave = WAVE(work + "/song.wav")
wave.add_tags()
frames(wave.tags, "A Song")
wave.tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Front", data=cover))
wave.save()
for i in range(200):
    name = "%s/many/%03d.mp3" % (work, i)
    if i == 0:
        import os; os.makedirs(work + "/many")
    shutil.copy(work + "/short.mp3", name)
    tags = ID3()
    frames(tags, "Song %d" % i)
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Front", data=cover[:30000]))
    tags.save(name)
PY
mkdir -p "$work/on" "$work/off"

compare "WAV -> MP3, 1 MB cover: tags copied / not" \
    "$convert" -q -t mp3 -o "$work/on" "$work/song.wav" -- \
    "$convert" -q -t mp3 --set copyTags=0 -o "$work/off" "$work/song.wav"

ffprobe_loop() {
    local f
    for f in "$work"/many/*.mp3; do
        ffprobe -v quiet -show_format -show_streams "$f" >/dev/null
    done
}
compare "--info on 200 tagged MP3 files / ffprobe loop" \
    "$convert" --info "$work"/many/*.mp3 -- \
    ffprobe_loop
