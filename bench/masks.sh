#!/usr/bin/env bash
# The cost of the masks: `hevrit -mesh N -seed 1 -erode -type r16` against
# the same run writing every mask (-masks m-), on every core (or --threads
# n), the two interleaved run by run; prints the median wall times, the
# extra time over the eroded run, the peak resident memory of each and the
# difference in N x N float arrays.
#
#   bench/masks.sh [--sizes "2048 8192"] [--runs 3] [--threads 0] [--layers LIST]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sizes="8192"
runs=3
threads=0
layers=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --layers) layers=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare

extra=()
if [ "$threads" != 0 ]; then extra+=(-threads "$threads"); fi
mask_opts=(-masks m-)
if [ -n "$layers" ]; then mask_opts+=(-layers "$layers"); fi

# Runs hevrit once in the scratch folder; prints "seconds peak_kib".
run_once() {
  rm -rf "$work/run"
  mkdir "$work/run"
  (cd "$work/run" && /usr/bin/time -f '%e %M' -o "$work/time.txt" "$hevrit" "$@" >/dev/null) ||
    { echo "bench/masks.sh: hevrit $* failed" >&2; exit 1; }
  cat "$work/time.txt"
}

printf '%-6s %14s %14s %12s %13s %13s %14s\n' mesh "eroded (s)" "with masks (s)" "extra/eroded" \
  "peak MiB" "with masks" "extra arrays"
for n in $sizes; do
  base=(-mesh "$n" -seed 1 -erode -type r16 -name f.r16 "${extra[@]}")
  : >"$work/plain.txt"
  : >"$work/masks.txt"
  for _ in $(seq "$runs"); do
    run_once "${base[@]}" >>"$work/plain.txt"
    run_once "${base[@]}" "${mask_opts[@]}" >>"$work/masks.txt"
  done
  t0=$(cut -d' ' -f1 "$work/plain.txt" | median)
  t1=$(cut -d' ' -f1 "$work/masks.txt" | median)
  m0=$(cut -d' ' -f2 "$work/plain.txt" | median)
  m1=$(cut -d' ' -f2 "$work/masks.txt" | median)
  awk -v n="$n" -v t0="$t0" -v t1="$t1" -v m0="$m0" -v m1="$m1" 'BEGIN {
    printf "%-6s %14.2f %14.2f %12.2f %13.0f %13.0f %14.2f\n", n, t0, t1, (t1 - t0) / t0,
      m0 / 1024, m1 / 1024, (m1 - m0) * 1024 / (4 * n * n)
  }'
done
