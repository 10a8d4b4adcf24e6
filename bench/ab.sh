#!/usr/bin/env bash
# Two builds of hevrit side by side on one command line: runs A and B in
# turn (A, B, A, B, ...), each under /usr/bin/time, and prints the median
# wall time, user time and peak resident memory of each and the ratio B / A
# of the wall times. For a change measured before and after on a machine
# other work shares: the interleaving spreads the load over both.
#
#   bench/ab.sh [--runs 3] A_BINARY B_BINARY hevrit-arguments...
#
# Output files go to a scratch folder, removed on exit.
set -euo pipefail
. "$(dirname "$0")/common.sh"

runs=3
if [ "${1:-}" = --runs ]; then
  runs=$2
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: $bench [--runs n] A_BINARY B_BINARY hevrit-arguments..." >&2
  exit 2
fi
a=$1
b=$2
shift 2

# Runs one binary once in a fresh folder; appends "wall user peak_kib".
run_once() {
  local binary=$1 out=$2
  shift 2
  rm -rf "$work/run"
  mkdir "$work/run"
  (cd "$work/run" && /usr/bin/time -f '%e %U %M' -o "$work/time.txt" "$binary" "$@" >/dev/null) ||
    { echo "$bench: $binary $* failed" >&2; exit 1; }
  cat "$work/time.txt" >>"$out"
}

: >"$work/a.txt"
: >"$work/b.txt"
for _ in $(seq "$runs"); do
  run_once "$a" "$work/a.txt" "$@"
  run_once "$b" "$work/b.txt" "$@"
done
col() { cut -d' ' -f"$2" "$1" | median; }
printf '%-4s %10s %10s %10s\n' build "wall (s)" "user (s)" "peak MiB"
for x in a b; do
  awk -v x="$(echo $x | tr ab AB)" -v w="$(col "$work/$x.txt" 1)" -v u="$(col "$work/$x.txt" 2)" \
    -v m="$(col "$work/$x.txt" 3)" 'BEGIN { printf "%-4s %10.2f %10.2f %10.0f\n", x, w, u, m / 1024 }'
done
awk -v a="$(col "$work/a.txt" 1)" -v b="$(col "$work/b.txt" 1)" \
  'BEGIN { printf "B / A wall: %.2f\n", b / a }'
