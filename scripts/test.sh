#!/usr/bin/env bash
# Installs what is missing, builds Kervia and runs the whole test suite (GUI
# tests on a virtual X server). Run from anywhere; root or sudo for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure --timeout 600
