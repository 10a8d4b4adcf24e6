#!/usr/bin/env bash
# Times hevrit-mpi's -stats against hevrit's: a default run writing r16
# with and without the terrain report. hevrit-mpi gathers the field on
# rank 0 and measures it there, so the difference between the two
# workloads is the gather and the measurement, and rank 0's peak is the
# measurement's. Prints the medians of wall time and of the largest
# per-process peak resident memory (see mpi_compare.sh).
#
#   bench/mpi_stats.sh [--sizes "2048 4096"] [--procs "1 2 4 8"] [--runs 3]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/mpi_compare.sh"

sizes="2048 4096"
declare -A workloads=(
  [plain]="-mesh @N@ -seed 1 -type r16"
  [stats]="-mesh @N@ -seed 1 -type r16 -stats"
)
order=(plain stats)

mpi_compare "$@"
