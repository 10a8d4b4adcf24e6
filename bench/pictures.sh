#!/usr/bin/env bash
# Whole runs of hevrit with and without its pictures: for each size and type,
# `hevrit -mesh N -seed 1 -type T` against the same run with
# `-preview p.png -normals n.png`, on every core (or --threads n), each
# several times under hyperfine; prints the best wall times and their
# ratio.
#
#   bench/pictures.sh [--sizes "1024 4096"] [--types "tga png"] [--runs 5] [--threads 0]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sizes="1024 4096"
types="tga png"
runs=5
threads=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --types) types=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare hyperfine

thread_opt=""
if [ "$threads" != 0 ]; then thread_opt="-threads $threads"; fi

# Prints the best seconds of `hevrit $*` over $runs runs: the machine is
# shared, and the fastest run is the one least disturbed by others.
measure() {
  (cd "$work" && hyperfine --style none --warmup 1 --runs "$runs" -N \
    --export-json "$work/times.json" "$hevrit $*" >/dev/null 2>&1) ||
    { echo "bench/pictures.sh: hevrit $* failed" >&2; exit 1; }
  sed -n 's/.*"min": *\([0-9.e+-]*\).*/\1/p' "$work/times.json" | head -1
}

printf '%-6s %-4s %12s %14s %7s\n' mesh type "without (s)" "with both (s)" ratio
for n in $sizes; do
  for t in $types; do
    # shellcheck disable=SC2086  # the thread option is words on purpose
    plain=$(measure -mesh "$n" -seed 1 -type "$t" -name "f.$t" $thread_opt)
    # shellcheck disable=SC2086
    both=$(measure -mesh "$n" -seed 1 -type "$t" -name "f.$t" $thread_opt \
      -preview p.png -normals n.png)
    printf '%-6s %-4s %12.3f %14.3f %7.2f\n' "$n" "$t" "$plain" "$both" \
      "$(awk -v a="$both" -v b="$plain" 'BEGIN { print a / b }')"
  done
done
