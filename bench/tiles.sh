#!/usr/bin/env bash
# A field written as k x k Unreal tiles against the same field as one PNG,
# on every core (or --threads n), the two runs taken in turn several times;
# prints the median seconds and peak resident memory of each and the ratio
# of the times. With --mpi P, the same two runs of hevrit-mpi on P
# processes follow (peak: the largest process). The default mesh, 16320, is
# the size nearest 16384 that 4 x 4 Unreal tiles fit (tiles of 4081
# samples).
#
#   bench/tiles.sh [--mesh 16320] [--count 4] [--runs 3] [--threads 0] [--mpi 0]
#
# Builds Release into build-bench/ first; needs about 3 GiB of memory at
# the default mesh.
set -euo pipefail
. "$(dirname "$0")/common.sh"

mesh=16320
count=4
runs=3
threads=0
mpi=0
while [ $# -gt 0 ]; do
  case "$1" in
    --mesh) mesh=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --mpi) mpi=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare hyperfine

base="-mesh $mesh -seed 1 -type png -nobar"
[ "$threads" -gt 0 ] && base+=" -threads $threads"
one="-name one.png"
tiles="-name t.png -tiles unreal $count"

# compare LABEL LAUNCH: the two runs in turn, runs times; medians of each.
compare() {
  local label=$1 launch=$2
  rm -f "$work/one.txt" "$work/tiles.txt"
  for ((r = 0; r < runs; r++)); do
    timed_runs 1 0 true "$launch $base $one" >>"$work/one.txt"
    timed_runs 1 0 true "$launch $base $tiles" >>"$work/tiles.txt"
  done
  local t1 m1 t2 m2
  t1=$(cut -d' ' -f1 "$work/one.txt" | median)
  m1=$(cut -d' ' -f2 "$work/one.txt" | median)
  t2=$(cut -d' ' -f1 "$work/tiles.txt" | median)
  m2=$(cut -d' ' -f2 "$work/tiles.txt" | median)
  awk -v l="$label" -v k="$count" -v t1="$t1" -v m1="$m1" -v t2="$t2" -v m2="$m2" 'BEGIN {
    printf "%s: one PNG %.2f s, %.0f MiB; %d x %d Unreal tiles %.2f s, %.0f MiB; tiles / one PNG %.2f\n",
           l, t1, m1 / 1024, k, k, t2, m2 / 1024, t2 / t1 }'
}

compare "hevrit" "$hevrit"
if [ "$mpi" -gt 0 ]; then
  compare "hevrit-mpi, $mpi processes" \
    "$(command -v mpirun) --allow-run-as-root --oversubscribe --stdin none -np $mpi $hevrit_mpi"
fi
