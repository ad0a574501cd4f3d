#!/usr/bin/env bash
# Wall time of kervia-convert on one and on two processors (taskset), set
# against LinuxCNC's interpreter (rs274 -g FILE /dev/null) on the same input,
# where it is installed (apt-get install linuxcnc-uspace; never needed to
# build or test Kervia). Best of N runs each; run it on a quiet machine.
#
#   bench/compare_rs274.sh [BUILD_DIR] [INPUT] [RUNS]
#
# BUILD_DIR defaults to build; INPUT to the generated mixed carving program
# /tmp/kervia-bench/mixed-3M.nc (made by build/bin/kervia_bench when missing).
set -euo pipefail
build=${1:-build}
input=${2:-${KERVIA_BENCH_DIR:-/tmp/kervia-bench}/mixed-3M.nc}
runs=${3:-5}
convert=$build/bin/kervia-convert
if [ ! -s "$input" ]; then
  "$build/bin/kervia_bench" --benchmark_filter='NumberScan/GcodeMixed/3MB' --benchmark_min_time=0.01 >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The machine's default parameters, named: 320 pulses per mm, 1016 dpi.
printf '[SYSTEM]\nXPulse=320\nYPulse=320\nZPulse=320\nPlotResolution=1016\n' >"$out/Kestro.ini"
best() {  # best wall time in seconds of $runs runs of the command
  local b=
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s%N)
    local t=$(( e - s ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  awk -v ns="$b" 'BEGIN { printf "%.4f", ns / 1e9 }'
}
bytes=$(stat -c %s "$input")
mbps() { awk -v b="$bytes" -v t="$1" 'BEGIN { printf "%.1f", b / 1048576 / t }'; }
"$convert" -q -o "$out" -s "$out/Kestro.ini" "$input" || { echo "kervia-convert failed on $input"; exit 1; }
one=$(best taskset -c 0 "$convert" -q -o "$out" -s "$out/Kestro.ini" "$input")
two=$(best taskset -c 0,1 "$convert" -q -o "$out" -s "$out/Kestro.ini" "$input")
echo "input        $input ($bytes bytes)"
echo "kervia 1 cpu $one s  $(mbps "$one") MB/s"
echo "kervia 2 cpu $two s  $(mbps "$two") MB/s  (2 cpu faster by $(awk -v a="$one" -v b="$two" 'BEGIN { printf "%.2f", a / b }'))"
if command -v rs274 >/dev/null; then
  rs=$(best rs274 -g "$input" /dev/null)
  echo "rs274 -g     $rs s  $(mbps "$rs") MB/s"
  echo "rs274 / kervia: 1 cpu $(awk -v a="$rs" -v b="$one" 'BEGIN { printf "%.2f", a / b }'), 2 cpu $(awk -v a="$rs" -v b="$two" 'BEGIN { printf "%.2f", a / b }')"
else
  echo "rs274 not installed: no comparison"
fi
