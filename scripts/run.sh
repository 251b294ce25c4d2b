#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
# Until the desktop window lands this lists the engine's modules.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build
exec build/bin/vornic-convert --modules "$@"
