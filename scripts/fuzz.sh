#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 600), seeded from examples/ and, when present, ../shared/samples/. Findings
# are written to build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERVIA_FUZZ=ON \
  -DKERVIA_BUILD_GUI=OFF -DKERVIA_BUILD_USB=OFF -DKERVIA_BUILD_TESTS=OFF -DKERVIA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
mkdir -p build-fuzz/findings
seed() {  # seed <corpus> <pattern>...
  local corpus=$1; shift
  mkdir -p "$corpus"
  for p in "$@"; do for f in $p; do [ -f "$f" ] && cp -n "$f" "$corpus/" || true; done; done
}
seed build-fuzz/corpus-hpgl examples/*.plt tests/fuzz/regressions/hpgl/* ../shared/samples/*.plt
seed build-fuzz/corpus-hpgl_standard examples/*.plt tests/fuzz/regressions/hpgl_standard/* ../shared/samples/*.plt
seed build-fuzz/corpus-gcode examples/*.nc tests/fuzz/regressions/gcode/* ../shared/samples/*.nc
seed build-fuzz/corpus-gcode_standard examples/*.nc tests/fuzz/regressions/gcode_standard/* ../shared/samples/*.nc
seed build-fuzz/corpus-settings tests/fuzz/regressions/settings/*
seed build-fuzz/corpus-preview examples/* tests/fuzz/regressions/preview/* ../shared/samples/*.plt ../shared/samples/*.nc
[ -n "$(ls build-fuzz/corpus-settings)" ] || printf '[SYSTEM]\nXPulse=320\n' > build-fuzz/corpus-settings/seed.ini
for target in hpgl gcode settings preview hpgl_standard gcode_standard; do
  bin=build-fuzz/bin/fuzz_$target
  [ "$target" = hpgl ] && bin=build-fuzz/bin/fuzz_convert_hpgl
  [ "$target" = gcode ] && bin=build-fuzz/bin/fuzz_convert_gcode
  [ -x "$bin" ] || continue
  mkdir -p "build-fuzz/corpus-$target"
  echo "== fuzz $target for ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix=build-fuzz/findings/"$target"- "build-fuzz/corpus-$target" 2>&1 | tail -n 3
done
