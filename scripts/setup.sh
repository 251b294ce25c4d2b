#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Installs only what is missing; a fast no-op when everything is there.
set -euo pipefail

PACKAGES=(
    # build tools
    build-essential cmake ninja-build pkg-config git python3 clang-format
    # Qt 6 (Widgets, Xml, Test come with qt6-base-dev) and the player's media back end
    qt6-base-dev qt6-multimedia-dev libgl-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    # codec libraries
    libsndfile1-dev libmad0-dev libvorbis-dev libogg-dev libflac-dev libfaad-dev
    libmp3lame-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
    libopenmpt-dev libcdio-dev libcdio-paranoia-dev libdiscid-dev
    # Opus in and out
    libopusenc-dev libopusfile-dev
    # tags and pictures
    libtag1-dev
    # CRC32 of ripped audio
    zlib1g-dev
    # test and benchmark frameworks; clang with its libFuzzer runtime for scripts/test.sh --fuzz
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    # reference tools the tests compare against
    sox libsox-fmt-all lame flac vorbis-tools ffmpeg faad mpg123 madplay
    libjmac-java default-jre-headless xvfb xauth
    # a sound server with a silent output for the desktop program's player tests
    pulseaudio
    # independent tag readers and writers for the tag tests
    python3-mutagen
    # opusinfo and opusdec check the Opus files we write, opusenc makes files to read
    opus-tools
    # peak memory in the benchmarks
    time
    # accuraterip-checksum, the reference for the rip checksums
    whipper
    # loudness measuring (ReplayGain 2.0); loudgain is the reference the loudness tests compare against
    libebur128-dev loudgain
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=()
[[ $(id -u) -eq 0 ]] || SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive

echo "setup: installing ${missing[*]}" >&2
"${SUDO[@]}" apt-get update -qq
if ! "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    # Name the package that fails rather than leaving a long apt log to read.
    for pkg in "${missing[@]}"; do
        if ! "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "$pkg" >/dev/null 2>&1; then
            echo "setup: failed to install Debian package '$pkg'" >&2
            exit 1
        fi
    done
fi
