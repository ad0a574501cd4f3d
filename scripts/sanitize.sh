#!/usr/bin/env bash
# The test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then a short run of every fuzz
# target (build-fuzz/). Expects scripts/install-deps.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKERVIA_SANITIZE=ON -DKERVIA_BUILD_BENCH=OFF
cmake --build build-asan -j"$(nproc)"
# Preloaded test helpers (umockdev) come before the sanitizer runtime.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure --timeout 900 -LE gui
# The GUI tests too; the leaks of the system's GL and font libraries are not ours.
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure --timeout 900 -L gui

scripts/fuzz.sh 15
