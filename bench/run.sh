#!/usr/bin/env bash
# Times whole runs of hevrit against the floor of the same mesh size and
# prints one table. For each size: `hevrit -mesh N -seed 1` for every output
# type, then with craters and with a low-pass filter (default type), each
# run several times under hyperfine, each run wrapped in /usr/bin/time for
# its peak resident memory; the median wall time and the median peak are
# quoted, with the ratios to the floor's
# FFT-alone time and to the mesh block, N * 2 (N/2 + 1) * 4 bytes, and the memory
# beyond that block ("over MiB").
#
#   bench/run.sh [--sizes "1024 2048 4096 8192"] [--runs 3] [--threads 1 (0: one per core)]
#                [--types "tga pgm pg8 oct mat png"] [--no-extras]
#
# Builds Release with the benchmark programs into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sizes="1024 2048 4096 8192"
runs=3
threads=1
types="tga pgm pg8 oct mat png"
extras=1
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --types) types=$2; shift 2 ;;
    --no-extras) extras=0; shift ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare time hyperfine
floor=$bench_bin/floor_bench

# Runs hevrit with the given options $runs times in the scratch folder;
# prints "<median seconds> <median peak KiB>".
measure() {
  timed_runs "$runs" 0 \
    "rm -f $work/output.oct $work/output.pgm $work/output.png $work/output.tga $work/output.mat" \
    "$hevrit $*"
}

# 0: the program's default, one thread per available core.
thread_opt=""
if [ "$threads" != 0 ]; then thread_opt="-threads $threads"; fi

echo "threads: $threads, runs per row: $runs (medians)"
printf '%6s  %-22s %9s %10s %10s %10s %10s\n' N run seconds "peak MiB" "s/FFT" "peak/mesh" "over MiB"
for n in $sizes; do
  fft=$("$floor" "$n" 3 | sed -n 's/.*fft=\([0-9.]*\).*/\1/p')
  mesh=$(( n * 2 * (n / 2 + 1) * 4 ))
  rows=()
  for t in $types; do rows+=("-type $t|$t"); done
  if [ "$extras" = 1 ]; then
    rows+=("-craters|tga -craters" "-lpfilter 0.3 2|tga -lpfilter 0.3 2")
  fi
  for row in "${rows[@]}"; do
    opts=${row%%|*}
    label=${row#*|}
    result=$(measure -mesh "$n" -seed 1 $thread_opt "$opts")
    read -r secs kib <<<"$result"
    awk -v n="$n" -v label="$label" -v s="$secs" -v k="$kib" -v f="$fft" -v m="$mesh" \
      'BEGIN { printf "%6d  %-22s %9.3f %10.1f %10.2f %10.3f %10.1f\n", n, label, s, k / 1024, s / f,
               k * 1024 / m, (k * 1024 - m) / 1048576 }'
  done
  echo "        (FFT alone at $n: ${fft} s; mesh block $(awk -v m="$mesh" 'BEGIN {printf "%.1f", m / 1048576}') MiB)"
done
