#!/usr/bin/env bash
# Installs what is missing, builds a release in build-release/ and makes the Debian package there.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

tessaline_install_missing
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release --parallel "$(nproc)"
(cd build-release && cpack -G DEB)
ls build-release/tessaline_*.deb
