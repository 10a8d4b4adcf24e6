#!/usr/bin/env bash
# The whole run against its yardstick at one mesh size (default 4096):
# FFTW's single-precision complex transform alone of an N x N array (one
# thread, FFTW_ESTIMATE, timed by floor_bench in this same script run, once
# before and once after the runs, the smaller taken), against
#   - the default run (`hevrit -mesh N -seed 1`, TGA) on one thread and on
#     one thread per core,
#   - the cratered run against the uncratered one, on one thread per core,
#   - the peak resident memory of the one-thread run against the mesh block,
#     N * 2 (N/2 + 1) * 4 bytes.
# Each run is timed several times under hyperfine (median), with
# /usr/bin/time for its peak memory. The same ratios are what the README's
# performance section quotes.
#
#   bench/targets.sh [--size 4096] [--runs 7]
#
# Builds Release with the benchmark programs into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

n=4096
runs=7
while [ $# -gt 0 ]; do
  case "$1" in
    --size) n=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare time hyperfine
floor=$bench_bin/floor_bench
cores=$(nproc)

fft_alone() { "$floor" "$n" 5 | sed -n 's/.*fft=\([0-9.]*\).*/\1/p'; }

# "<median seconds> <median peak KiB>" of hevrit with the given options.
measure() {
  timed_runs "$runs" 1 "rm -f $work/output.tga" "$hevrit -mesh $n -seed 1 $*"
}

fft_before=$(fft_alone)
read -r one one_kib <<<"$(measure -threads 1)"
read -r all _ <<<"$(measure -threads "$cores")"
read -r all_craters _ <<<"$(measure -threads "$cores" -craters)"
fft_after=$(fft_alone)
fft=$(awk -v a="$fft_before" -v b="$fft_after" 'BEGIN { print (a < b ? a : b) }')
mesh=$(( n * 2 * (n / 2 + 1) * 4 ))

awk -v n="$n" -v c="$cores" -v f="$fft" -v one="$one" -v all="$all" -v cr="$all_craters" \
  -v k="$one_kib" -v m="$mesh" -v runs="$runs" 'BEGIN {
  printf "N = %d, %d cores, medians of %d runs; FFT alone (FFTW, one thread): %.4f s\n", n, c, runs, f
  printf "  %-34s %8.3f s  %6.2f x FFT alone\n", "default run, one thread", one, one / f
  printf "  %-34s %8.3f s  %6.2f x FFT alone\n", "default run, " c " threads", all, all / f
  printf "  %-34s %8.3f s  %6.2f x the uncratered run\n", "-craters, " c " threads", cr, cr / all
  printf "  %-34s %8.1f MiB = mesh block %.1f MiB + %.1f MiB\n", "peak memory, one thread",
         k / 1024, m / 1048576, (k * 1024 - m) / 1048576
}'
