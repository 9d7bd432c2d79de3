#!/usr/bin/env bash
# Installs what is missing, builds a release in build-release/ and makes the Debian package there;
# lintian must find nothing to warn of in it. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

tessaline_install_missing
tessaline_build_release
(cd build-release && cpack -G DEB)
# The package of this version: an older one may lie beside it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
deb=build-release/tessaline_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
# Informational tags are shown but do not fail; root is what CI and the set-up run as.
lintian --display-info --fail-on error,warning --allow-root "$deb"
echo "$deb"
