#!/usr/bin/env bash
# Checks the tile rows of a pinned table (the option sets with -tiles) with
# hevrit-mpi on each of the process counts given: every tile it writes must
# have the hash hevrit's tile has.
#   distributed_tile_hashes.sh TABLE HEVRIT_MPI MPIEXEC P...
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 TABLE HEVRIT_MPI MPIEXEC P..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
table=$1
binary=$2
mpiexec=$3
shift 3
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
grep -e ' -tiles ' "$table" >"$rows"
if [ ! -s "$rows" ]; then
  echo "no -tiles rows in $table" >&2
  exit 1
fi
for p in "$@"; do
  # The launcher must leave the table, its standard input, to the loop.
  bash "$here/file_hashes.sh" "$rows" "$binary" "$mpiexec" --allow-run-as-root --oversubscribe \
    --mca btl self,vader --mca mpi_yield_when_idle 1 --stdin none -np "$p"
done
