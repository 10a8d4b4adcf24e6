#!/usr/bin/env bash
# The cost of the progress line: whole runs of hevrit at 4096 on every core
# (or --threads n) with the line forced on (-bar, drawn to /dev/null) against
# the same run with it off (-nobar), for the default run and an eroded one,
# A and B taken in turn so a busy machine slows both alike; prints the
# median seconds and their ratio. With --baseline PATH, also the run with
# the line off against another build of hevrit (one without the progress
# counting), to show that counting nobody watches costs nothing.
#
#   bench/progress.sh [--rounds 7] [--threads 0] [--size 4096] [--baseline path/to/hevrit]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

rounds=7
threads=0
size=4096
baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare

cd "$work"

# Seconds of one run of the command given, its output thrown away.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "bench/progress.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# compare LABEL "A command" "B command": rounds of A then B.
compare() {
  local label=$1 a=$2 b=$3 ta=() tb=()
  for ((r = 0; r < rounds; r++)); do
    ta+=("$(seconds $a)")
    tb+=("$(seconds $b)")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" \
    'BEGIN { printf "%-20s A %8.3f s   B %8.3f s   B/A %.4f\n", l, a, b, b / a }'
}

common="-mesh $size -seed 1 -name out.tga"
if [ "$threads" != 0 ]; then common="$common -threads $threads"; fi
echo "hevrit -mesh $size, threads $threads (0: every core), $rounds rounds, medians"
echo "A: -nobar, B: -bar (line drawn to /dev/null)"
compare "default run" "$hevrit $common -nobar" "$hevrit $common -bar"
compare "-erode" "$hevrit $common -erode -nobar" "$hevrit $common -erode -bar"
compare "-craters -preview" "$hevrit $common -craters -preview p.png -nobar" \
  "$hevrit $common -craters -preview p.png -bar"
if [ -n "$baseline" ]; then
  echo "A: $baseline, B: this build with -nobar"
  compare "default run" "$baseline $common" "$hevrit $common -nobar"
  compare "-erode" "$baseline $common -erode" "$hevrit $common -erode -nobar"
fi
