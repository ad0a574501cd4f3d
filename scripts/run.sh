#!/usr/bin/env bash
# Installs what is missing, builds Kervia and starts it (arguments go to the
# program, e.g. a drawing to choose at start).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
exec build/bin/kervia "$@"
