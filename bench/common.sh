# The preamble every benchmark script shares, sourced right after its
# `set -euo pipefail`:
#
#   . "$(dirname "$0")/common.sh"
#   bench_prepare [package...]   # install what it needs, build build-bench/
#
# gives $root (the repository), $bench (the script's name for messages),
# $hevrit, $hevrit_mpi and $bench_bin (the benchmark programs), $work (a
# scratch folder removed on exit), `median` (of numbers on standard input,
# the mean of the middle two for an even count) and `timed_runs` (hyperfine
# with each run's peak memory).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="bench/$(basename "$0")"
hevrit=$root/build-bench/hevrit
hevrit_mpi=$root/build-bench/hevrit-mpi
bench_bin=$root/build-bench/bench

# Installs the packages named (scripts/setup.sh's words and profiles; none:
# nothing) and builds the Release tree with the benchmark programs.
bench_prepare() {
  if [ $# -gt 0 ]; then bash "$root/scripts/setup.sh" "$@" >/dev/null; fi
  bash "$root/scripts/build.sh" "$root/build-bench" -DHEVRIT_BENCH=ON -DHEVRIT_TESTS=OFF >/dev/null
}

# An argument the script does not know: say so and stop.
bench_unknown() {
  echo "$bench: unknown argument $1" >&2
  exit 2
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed_runs RUNS WARMUP CLEANUP COMMAND: runs COMMAND (one string) RUNS
# times in $work under hyperfine after WARMUP untimed runs, CLEANUP after
# each, each run wrapped in /usr/bin/time for its peak resident memory;
# prints "<median seconds> <median peak KiB>".
timed_runs() {
  local runs=$1 warmup=$2 cleanup=$3 command=$4
  rm -f "$work/rss.txt" "$work/times.json"
  (cd "$work" && hyperfine --style none --warmup "$warmup" --runs "$runs" -N \
    --export-json "$work/times.json" --cleanup "$cleanup" \
    "/usr/bin/time -f %M -a -o $work/rss.txt $command" >/dev/null 2>&1) ||
    { echo "$bench: $command failed" >&2; exit 1; }
  # The warm-up runs are in the memory file too; their peak is the same.
  local secs
  secs=$(sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' "$work/times.json" | head -1)
  echo "$secs $(median <"$work/rss.txt")"
}
