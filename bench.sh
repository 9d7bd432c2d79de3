#!/usr/bin/env bash
# Installs what is missing, builds in Release in build-bench/ and runs the flood benchmark: the
# real window (offscreen) against plain readers, and start-up against a bare Qt window.
#
#     ./bench.sh [runs]     medians of [runs] runs per case (default 3)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

tessaline_install_missing
tessaline_build_bench
exec ./build-bench/bench/bench_flood "${1:-3}"
