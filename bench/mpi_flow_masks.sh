#!/usr/bin/env bash
# Times hevrit-mpi against hevrit on the masks made from the drainage of the
# whole field (flow, rivers, lakes, wetness and the splat map, each a PNG),
# which the processes find together by swapping the edge lines of their
# slabs: on a wrapped field (the default, draining to its lowest sample)
# and with -wrapoff (draining to the border). Prints, per mesh size and
# workload, the medians of wall time and per-process peak memory of hevrit
# on one thread, on every core, and of hevrit-mpi on P processes (see
# mpi_compare.sh).
#
#   bench/mpi_flow_masks.sh [--sizes "2048 4096"] [--procs "1 2 4 8"] [--runs 3]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/mpi_compare.sh"

sizes="2048 4096"
layers="flow,rivers,lakes,wetness,splat"
declare -A workloads=(
  [wrapped]="-mesh @N@ -seed 1 -type r16 -masks m- -layers $layers"
  [wrapoff]="-mesh @N@ -seed 1 -type r16 -wrapoff -masks m- -layers $layers"
  [field]="-mesh @N@ -seed 1 -type r16"
)
order=(field wrapped wrapoff)

mpi_compare "$@"
