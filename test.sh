#!/usr/bin/env bash
# Installs what is missing, builds in build/ and runs every test; then the same tests built with
# the address and undefined-behaviour sanitizers (build-asan/), the threaded suites with the
# thread sanitizer (build-tsan/), and each fuzz target for a short while (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

tessaline_install_missing
tessaline_build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$(nproc)"

tessaline_build_asan
tessaline_test_asan

tessaline_build_tsan
tessaline_test_tsan

tessaline_build_fuzz
tessaline_run_fuzz 15
