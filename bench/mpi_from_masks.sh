#!/usr/bin/env bash
# Times hevrit-mpi against hevrit on the work added to the distributed
# program beside the synthesis: starting from a file (-from, a float TIFF
# and a 16-bit PNG, rank 0 reading and handing out the lines) and writing
# the masks made from a sample's neighbours (slope and curvature, each as a
# 16-bit PNG). Prints, per mesh size and workload, the medians of wall time
# and per-process peak memory of hevrit on one thread, on every core, and
# of hevrit-mpi on P processes (see mpi_compare.sh).
#
#   bench/mpi_from_masks.sh [--sizes "4096 8192"] [--procs "1 2 4 8"] [--runs 3]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/mpi_compare.sh"

sizes="4096 8192"
mpi_inputs() {
  (cd "$work" && "$hevrit" -mesh "$1" -seed 1 -type tif -name "in$1.tif" -nobar >/dev/null &&
    "$hevrit" -mesh "$1" -seed 1 -type png -name "in$1.png" -nobar >/dev/null)
}
declare -A workloads=(
  [from-tif]="-from @IN@.tif -type r16"
  [from-png]="-from @IN@.png -type r16"
  [masks]="-mesh @N@ -seed 1 -type r16 -masks m- -layers slope,curvature"
)
order=(from-tif from-png masks)

mpi_compare "$@"
