#!/usr/bin/env bash
# Builds the Debian package of the programs (no tests) with CPack.
#   scripts/package.sh [BUILD_DIR]     default build-package/; prints the package's path
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-package}
scripts/setup.sh
# Installing builds only what it installs: the tests stay unbuilt.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIC_BUILD_BENCH=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$build_dir" --target vornic-install-contents
rm -f "$build_dir"/vornic-audio-converter_*.deb
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/vornic-audio-converter_*.deb
