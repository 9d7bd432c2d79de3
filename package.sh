#!/usr/bin/env bash
# Installs what is missing, builds a release in build-release/ and makes the Debian package there;
# lintian must find nothing to warn of in it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

tessaline_install_missing
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release --parallel "$(nproc)"
(cd build-release && cpack -G DEB)
deb=$(ls build-release/tessaline_*.deb)
# Informational tags are shown but do not fail; root is what CI and the set-up run as.
lintian --display-info --fail-on error,warning --allow-root "$deb"
echo "$deb"
