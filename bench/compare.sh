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

flac -s -f -o "$work/in.flac" "$work/in.wav"
compare "FLAC -> WAV 16-bit (flac -d)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.flac" -- \
    flac -s -d -f -o "$work/ref-flac.wav" "$work/in.flac"

# The FLAC module verifies what it encodes unless flacVerify=0; flac verifies only with -V. The
# first pair times encoding alone, the second encoding with verification on both sides.
compare "WAV 16-bit -> FLAC level 5 (flac -5)" \
    "$convert" -q -t flac --set flacVerify=0 -o "$work/ours" "$work/in.wav" -- \
    flac -s -f -5 -o "$work/ref.flac" "$work/in.wav"
compare "WAV 16-bit -> FLAC level 5 verified (flac -5 -V)" \
    "$convert" -q -t flac -o "$work/ours" "$work/in.wav" -- \
    flac -s -f -5 -V -o "$work/ref.flac" "$work/in.wav"

# Quality 4 of oggenc is the module's quality mode with oggBaseQuality 400 (vorbis quality 0.4).
compare "WAV 16-bit -> Ogg Vorbis q4 (oggenc -q 4)" \
    "$convert" -q -t ogg --set oggBitrateMode=0 --set oggBaseQuality=400 -o "$work/ours" "$work/in.wav" -- \
    oggenc -Q -q 4 -o "$work/ref.ogg" "$work/in.wav"

oggenc -Q -q 4 -o "$work/in.ogg" "$work/in.wav"
compare "Ogg Vorbis -> WAV 16-bit (oggdec)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.ogg" -- \
    oggdec -Q -o "$work/ref-ogg.wav" "$work/in.ogg"

compare "WAV -> Opus 128 kbps (opusenc --bitrate 128)" \
    "$convert" -q -t opus --set opusBitrate=128 -o "$work/ours" "$work/in.wav" -- \
    opusenc --quiet --bitrate 128 "$work/in.wav" "$work/ref.opus"

# Both sides write the stream's own 48 kHz: opusdec would otherwise resample to 44.1 kHz.
opusenc --quiet --bitrate 128 "$work/in.wav" "$work/in.opus"
compare "Opus -> WAV (opusdec)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.opus" -- \
    opusdec --quiet --rate 48000 "$work/in.opus" "$work/ref-opus.wav"

# The M4A module encodes with FFmpeg's own AAC and Apple Lossless encoders, as ffmpeg does; it
# also moves the index in front of the audio, which ffmpeg does only when asked.
compare "WAV 16-bit -> M4A AAC 128 kbps (ffmpeg -c:a aac)" \
    "$convert" -q -t m4a --set m4aCodec=0 --set m4aAacMode=0 --set m4aBitrate=128 -o "$work/ours" "$work/in.wav" -- \
    ffmpeg -nostdin -loglevel error -y -i "$work/in.wav" -c:a aac -b:a 128k "$work/ref.m4a"
compare "WAV 16-bit -> M4A Apple Lossless (ffmpeg -c:a alac)" \
    "$convert" -q -t m4a --set m4aCodec=1 -o "$work/ours" "$work/in.wav" -- \
    ffmpeg -nostdin -loglevel error -y -i "$work/in.wav" -c:a alac "$work/ref-alac.m4a"

ffmpeg -nostdin -loglevel error -y -i "$work/in.wav" -c:a aac -b:a 128k "$work/in.m4a"
compare "M4A AAC -> WAV 16-bit (ffmpeg)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.m4a" -- \
    ffmpeg -nostdin -loglevel error -y -i "$work/in.m4a" "$work/ref-m4a.wav"

lame --quiet -b 192 "$work/in.wav" "$work/in.mp3"
compare "MP3 -> WAV decoding (madplay)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.mp3" -- \
    madplay -q -o "wave:$work/ref-mp3.wav" "$work/in.mp3"

# The module's CBR is LAME's CBR; its VBR "Standard" is LAME's original VBR algorithm (--vbr-old).
compare "WAV 16-bit -> MP3 192 kbps CBR (lame -b 192)" \
    "$convert" -q -t mp3 --set lameCBR=1 --set lameBitrate=192 -o "$work/ours" "$work/in.wav" -- \
    lame --quiet -b 192 "$work/in.wav" "$work/ref-cbr.mp3"
compare "WAV 16-bit -> MP3 VBR q2 (lame --vbr-old -V 2)" \
    "$convert" -q -t mp3 --set lameQualityOrBitrate=1 --set lameQuality=2 -o "$work/ours" "$work/in.wav" -- \
    lame --quiet --vbr-old -V 2 "$work/in.wav" "$work/ref-vbr.mp3"

# The WMA layer encodes with FFmpeg's wmav2 encoder, as ffmpeg does, at the same constant rate.
compare "WAV 16-bit -> WMA 128 kbps (ffmpeg -c:a wmav2)" \
    "$convert" -q -t wma --set wmaBitrate=128 -o "$work/ours" "$work/in.wav" -- \
    ffmpeg -nostdin -loglevel error -y -i "$work/in.wav" -c:a wmav2 -b:a 128k "$work/ref.wma"

# The AAC layer encodes with FFmpeg's native AAC encoder, as ffmpeg does: MPEG-4 LC (with its
# noise substitution, which MPEG-2 lacks), the same bit rate, cut-off and coding tools.
compare "WAV 16-bit -> AAC 128 kbps (ffmpeg -c:a aac)" \
    "$convert" -q -t aac --set BRCmethod=1 --set bitrate=128 --set mpegVer=4 -o "$work/ours" "$work/in.wav" -- \
    ffmpeg -nostdin -loglevel error -y -i "$work/in.wav" -c:a aac -b:a 128k "$work/ref.aac"
compare "AAC -> WAV 16-bit (faad)" \
    "$convert" -q -t wav -o "$work/ours" "$work/ref.aac" -- \
    faad -q -o "$work/ref-aac.wav" "$work/ref.aac"

# APE files come from jmac; the MACDll layer decodes with FFmpeg's APE decoder, as ffmpeg does.
sox "$work/in.wav" "$work/part.wav" trim 0 120
java -jar /usr/share/java/jmac.jar c2 "$work/part.wav" "$work/in.ape" >/dev/null 2>&1
compare "APE normal -> WAV 16-bit (ffmpeg)" \
    "$convert" -q -t wav -o "$work/ours" "$work/in.ape" -- \
    ffmpeg -nostdin -loglevel error -y -i "$work/in.ape" "$work/ref-ape.wav"
