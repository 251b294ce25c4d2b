#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmarks: the sample conversions, every
# encoder and decoder module, then vornic-convert against the reference tools (ratios).
#   scripts/bench.sh            RUNS=3 scripts/bench.sh (fewer rounds of the comparison)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build

build/bin/bench_sample_container
build/bin/bench_modules
build/bin/bench_rip_checksums
bench/compare.sh build
bench/replaygain.sh build
