# What the scripts timing hevrit-mpi against hevrit share, sourced after
# common.sh. The script sets `sizes` (the default mesh sizes), `workloads`
# (an associative array of option lines, @N@ standing for the mesh size and
# @IN@ for $work/in<N>, the stem of an input file the script may make in
# `mpi_inputs N`), `order` (the workloads' keys in the order to run and
# print), then calls
#
#   mpi_compare "$@"     # [--sizes "..."] [--procs "1 2 4 8"] [--runs 3]
#
# For each size and workload it prints the median wall time and the median
# of the largest per-process peak resident memory of hevrit on one thread,
# hevrit on every core, and hevrit-mpi on P processes. The runs are
# interleaved: every round runs every row once, so a change in the
# machine's load falls on all rows alike.

# Makes the input files a workload reads; none by default.
mpi_inputs() { :; }

# One run of a command line in $work/run; appends "<seconds> <KiB>" (the
# largest peak of any process) to the file named first.
mpi_run_once() {
  local into=$1
  shift
  rm -rf "$work/run" && mkdir "$work/run"
  local start end
  start=$(date +%s.%N)
  (cd "$work/run" && "$@" >/dev/null 2>"$work/err") ||
    { echo "$bench: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $(cat "$work"/rss.* | sort -g | tail -1)" >>"$into"
  rm -f "$work"/rss.*
}

mpi_compare() {
  local procs="1 2 4 8" runs=3
  while [ $# -gt 0 ]; do
    case "$1" in
      --sizes) sizes=$2; shift 2 ;;
      --procs) procs=$2; shift 2 ;;
      --runs) runs=$2; shift 2 ;;
      *) bench_unknown "$1" ;;
    esac
  done

  bench_prepare --test time
  local launch=(mpirun --oversubscribe)
  if [ "$(id -u)" -eq 0 ]; then launch+=(--allow-run-as-root); fi

  echo "rounds: $runs (medians); machine load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  local n w p round opts key suffix name s k
  for n in $sizes; do mpi_inputs "$n"; done

  for round in $(seq "$runs"); do
    for n in $sizes; do
      for w in "${order[@]}"; do
        opts=${workloads[$w]//@IN@/$work/in$n}
        opts=${opts//@N@/$n}
        # shellcheck disable=SC2206
        local args=($opts -name out -nobar)
        key="$work/t.$n.$w"
        mpi_run_once "$key.thr1" /usr/bin/time -f %M -o "$work/rss.0" "$hevrit" -threads 1 "${args[@]}"
        mpi_run_once "$key.thrall" /usr/bin/time -f %M -o "$work/rss.0" "$hevrit" "${args[@]}"
        for p in $procs; do
          mpi_run_once "$key.p$p" "${launch[@]}" -np "$p" \
            bash -c 'exec /usr/bin/time -f %M -o "$0.$OMPI_COMM_WORLD_RANK" "$@"' "$work/rss" \
            "$hevrit_mpi" "${args[@]}"
        done
      done
    done
    echo "round $round done; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  done

  printf '%6s  %-9s %-16s %9s %14s\n' N workload run seconds "peak MiB/proc"
  for n in $sizes; do
    for w in "${order[@]}"; do
      key="$work/t.$n.$w"
      for suffix in thr1 thrall $(for p in $procs; do echo "p$p"; done); do
        case $suffix in
          thr1) name="hevrit -thr 1" ;;
          thrall) name="hevrit (all)" ;;
          *) name="P = ${suffix#p}" ;;
        esac
        s=$(cut -d' ' -f1 "$key.$suffix" | median)
        k=$(cut -d' ' -f2 "$key.$suffix" | median)
        printf '%6d  %-9s %-16s %9.2f %14.1f\n' "$n" "$w" "$name" "$s" "$(awk -v k="$k" 'BEGIN {print k / 1024}')"
      done
    done
  done
}
