#!/usr/bin/env bash
# Times whole eroded runs of hevrit-mpi against hevrit: for each mesh size,
# `-mesh N -seed 1 -erode -type r16` by hevrit on one thread, on every
# core, and by hevrit-mpi on P processes (each process wrapped in
# /usr/bin/time). Prints per row the median wall time, the median of the
# largest processor time (user + system) of any one process and of all
# processes together, the median of the largest peak resident memory of any
# one process, the memory goal for that process count, and whether the file
# is hevrit's, byte for byte. The rounds are interleaved (every round runs
# every row once), so a change in the machine's load falls on all rows
# alike; on a loaded machine read the processor times beside the wall time.
#
# The goal per process: 1.3 x (the mesh's share, N x 2 (N/2 + 1) floats
# over P, + the erosion arrays' share, 16 bytes a sample over P) + 64 MiB.
#
# With --stage, or when hevrit-mpi refuses -erode, the distributed erosion
# stage alone is timed instead (bench/mpi/erosion_lines_bench -stage: the
# stage's own arrays on fractal value noise, the depressions left as they
# are, ten steps), against the goal without the mesh.
#
#   bench/mpi_erode.sh [--sizes "4096 8192"] [--procs "1 2 4 8"] [--runs 3]
#                      [--extra "-wrapoff"] [--stage]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sizes="4096 8192"
procs="1 2 4 8"
runs=3
extra=""
stage=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --procs) procs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --extra) extra=$2; shift 2 ;;
    --stage) stage=1; shift ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare --test time
launch=(mpirun --oversubscribe --mca mpi_yield_when_idle 1)
if [ "$(id -u)" -eq 0 ]; then launch+=(--allow-run-as-root); fi
stage_bin=$bench_bin/erosion_lines_bench

if [ "$stage" -eq 0 ] &&
  ! (cd "$work" && "${launch[@]}" -np 1 "$hevrit_mpi" -mesh 64 -erode -type r16 -name probe \
    >/dev/null 2>&1); then
  echo "$bench: hevrit-mpi refuses -erode; timing the distributed stage alone" >&2
  stage=1
fi
if [ "$stage" -eq 1 ] && [ ! -x "$stage_bin" ]; then
  echo "$bench: $stage_bin was not built (it needs Open MPI)" >&2
  exit 1
fi

# One run of a command line in $work/run, each process writing
# "<peak KiB> <user s> <system s>" to $work/rss.<rank>; appends
# "<seconds> <largest peak KiB> <largest cpu s> <cpu s of all>" to the file
# named first.
run_once() {
  local into=$1
  shift
  rm -rf "$work/run" "$work"/rss.* && mkdir "$work/run"
  local start end
  start=$(date +%s.%N)
  (cd "$work/run" && "$@" >/dev/null 2>"$work/err") ||
    { echo "$bench: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  cat "$work"/rss.* | awk -v a="$start" -v b="$end" '
    { k = $1 > k ? $1 : k; c = $2 + $3; m = c > m ? c : m; all += c }
    END { print b - a, k, m, all }' >>"$into"
}

# The rows: hevrit on one thread and on every core (not with --stage: the
# stage bench has no whole-field run of the stage), then P processes.
rows=()
[ "$stage" -eq 0 ] && rows+=(thr1 thrall)
for p in $procs; do rows+=("p$p"); done

# Runs the row at mesh size n once, into the file named third.
run_row() {
  local n=$1 row=$2 into=$3
  local time_one=(/usr/bin/time -f "%M %U %S" -o "$work/rss.0")
  local time_each=(bash -c 'exec /usr/bin/time -f "%M %U %S" -o "$0.$OMPI_COMM_WORLD_RANK" "$@"'
    "$work/rss")
  # shellcheck disable=SC2206
  local opts=(-mesh "$n" -seed 1 -erode -type r16 -name out -nobar $extra)
  case $row in
    thr1) run_once "$into" "${time_one[@]}" "$hevrit" -threads 1 "${opts[@]}" ;;
    thrall) run_once "$into" "${time_one[@]}" "$hevrit" "${opts[@]}" ;;
    *)
      if [ "$stage" -eq 1 ]; then
        local wrap=()
        [[ " $extra " == *" -wrapoff "* ]] && wrap=(-wrapoff)
        run_once "$into" "${launch[@]}" -np "${row#p}" "${time_each[@]}" "$stage_bin" -n "$n" \
          -steps 10 -stage "${wrap[@]}"
      else
        run_once "$into" "${launch[@]}" -np "${row#p}" "${time_each[@]}" "$hevrit_mpi" "${opts[@]}"
      fi
      ;;
  esac
}

echo "rounds: $runs (medians); machine load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$runs"); do
  for n in $sizes; do
    for row in "${rows[@]}"; do
      key="$work/t.$n.$row"
      run_row "$n" "$row" "$key"
      # The first round keeps each file to compare with hevrit's.
      if [ "$round" -eq 1 ] && [ "$stage" -eq 0 ]; then
        mv "$work/run/out" "$key.r16"
      fi
    done
  done
  echo "round $round done; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done

printf '%6s  %-14s %9s %9s %9s %14s %10s %6s\n' N run "wall s" "cpu s" "cpu all" \
  "peak MiB/proc" "goal MiB" bytes
for n in $sizes; do
  for row in "${rows[@]}"; do
    key="$work/t.$n.$row"
    case $row in
      thr1) name="hevrit -thr 1"; p=1 ;;
      thrall) name="hevrit (all)"; p=1 ;;
      *) name="P = ${row#p}"; p=${row#p} ;;
    esac
    s=$(cut -d' ' -f1 "$key" | median)
    k=$(cut -d' ' -f2 "$key" | median)
    c=$(cut -d' ' -f3 "$key" | median)
    a=$(cut -d' ' -f4 "$key" | median)
    mesh=$([ "$stage" -eq 1 ] && echo 0 || echo 1)
    goal=$(awk -v n="$n" -v p="$p" -v m="$mesh" \
      'BEGIN { print (1.3 * (m * n * 2 * (int(n / 2) + 1) * 4 + 16 * n * n) / p) / 1048576 + 64 }')
    same="-"
    if [ "$stage" -eq 0 ] && [ "$row" != thr1 ]; then
      same=$(cmp -s "$key.r16" "$work/t.$n.thr1.r16" && echo same || echo DIFFER)
    fi
    printf '%6d  %-14s %9.2f %9.2f %9.2f %14.1f %10.1f %6s\n' "$n" "$name" "$s" "$c" "$a" \
      "$(awk -v k="$k" 'BEGIN {print k / 1024}')" "$goal" "$same"
  done
done
