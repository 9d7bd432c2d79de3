#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ and runs each for the given seconds (default 600).
# What a run finds is kept in build-fuzz/corpus/ for the next; a failing input goes to
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

tessaline_install_missing
tessaline_build_fuzz
tessaline_run_fuzz "${1:-600}"
