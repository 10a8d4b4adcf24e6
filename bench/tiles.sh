#!/usr/bin/env bash
# A field written as k x k Unreal tiles against the same field as one PNG,
# on every core (or --threads n), each run several times under hyperfine;
# prints their medians and the ratio. The default mesh, 16320, is the size
# nearest 16384 that 4 x 4 Unreal tiles fit (tiles of 4081 samples).
#
#   bench/tiles.sh [--mesh 16320] [--count 4] [--runs 3] [--threads 0]
#
# Builds Release into build-bench/ first; needs about 3 GiB of memory at
# the default mesh.
set -euo pipefail
. "$(dirname "$0")/common.sh"

mesh=16320
count=4
runs=3
threads=0
while [ $# -gt 0 ]; do
  case "$1" in
    --mesh) mesh=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare hyperfine
cd "$work"

base=(-mesh "$mesh" -seed 1 -type png -nobar)
[ "$threads" -gt 0 ] && base+=(-threads "$threads")
hyperfine --runs "$runs" --export-json times.json \
  -n "one PNG" "$hevrit ${base[*]} -name one.png" \
  -n "$count x $count Unreal tiles" "$hevrit ${base[*]} -name t.png -tiles unreal $count" \
  >/dev/null
python3 - times.json <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"]
m = [statistics.median(x["times"]) for x in r]
for x, t in zip(r, m):
    print(f'{x["command"]}: median {t:.2f} s')
print(f"tiles / one PNG: {m[1] / m[0]:.2f}")
PY
