#!/usr/bin/env bash
# Installs what is missing, builds the desktop program (with the libraries and data it loads at
# run time, but no tests or benchmarks: scripts/test.sh builds everything), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build --target vornic-audio-converter
exec build/bin/vornic-audio-converter "$@"
