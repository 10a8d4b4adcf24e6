#!/usr/bin/env bash
# The erosion stage measured two ways.
#
# Realism: for each size and seed, hevrit writes the uneroded field as a
# float TIFF, and drainage_bench measures its drainage network before and
# after eroding it in memory with the defaults (closed pits, area inside
# closed depressions, the drainage-area exponent beta).
#
# Speed and memory: `hevrit -mesh N -seed 1` with and without -erode, side
# by side, on all cores (median wall time and peak resident memory of
# several runs under /usr/bin/time).
#
# Terrain statistics beside a real elevation model: bench/realism.py (the
# -stats report of eroded fields at the sizes given, with and without
# -wrapoff, and of windows of the Cumberland Mountains grid).
#
#   bench/erosion.sh [--sizes "256 1024 4096"] [--seeds "1 2 3"] [--speed "1024 4096"] [--runs 3]
#
# Builds Release with the benchmark programs into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sizes="256 1024 4096"
seeds="1 2 3"
speed="1024 4096"
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --speed) speed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare time python3-numpy python3-tifffile python-matplotlib-data
drain=$bench_bin/drainage_bench

echo "Drainage network, before and after the default erosion (wrap: the lowest samples are the outlet)"
files=()
for n in $sizes; do
  for s in $seeds; do
    "$hevrit" -mesh "$n" -seed "$s" -type tif -name "$work/n${n}-s${s}.tif" >/dev/null
    files+=("$work/n${n}-s${s}.tif")
  done
done
[ ${#files[@]} -gt 0 ] && "$drain" -erode 1 "${files[@]}" | sed "s#$work/##"
rm -f "$work"/*.tif

echo
echo "Whole runs on all cores (median of $runs): seconds and peak MiB"
printf "%6s  %-14s %9s %9s   %s\n" N run seconds "peak MiB" ratio
for n in $speed; do
  base=""
  for mode in plain erode; do
    extra=()
    [ "$mode" = erode ] && extra=(-erode)
    : > "$work/times"
    for _ in $(seq "$runs"); do
      /usr/bin/time -f "%e %M" -o "$work/one" "$hevrit" -mesh "$n" -seed 1 "${extra[@]}" \
        -type png -name "$work/out.png" >/dev/null
      cat "$work/one" >> "$work/times"
    done
    secs=$(awk '{ print $1 }' "$work/times" | median)
    peak=$(awk '{ print $2 }' "$work/times" | median)
    [ -z "$base" ] && base=$secs
    awk -v n="$n" -v m="$mode" -v s="$secs" -v p="$peak" -v b="$base" \
      'BEGIN { printf "%6d  %-14s %9.3f %9.1f   %.1f x\n", n, m, s, p / 1024, s / b }'
  done
done

echo
echo "Terrain statistics, real windows beside eroded fields (seeds $seeds)"
# shellcheck disable=SC2086
/usr/bin/python3 "$root/bench/realism.py" --hevrit "$hevrit" --sizes $sizes --seeds $seeds \
  --run=-erode --run="-wrapoff -erode"
