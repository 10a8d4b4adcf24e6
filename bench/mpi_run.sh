#!/usr/bin/env bash
# Times hevrit-mpi on one machine against hevrit on one thread and prints one
# table: for each mesh size and process count, the median wall time of
# `mpirun -np P hevrit-mpi -mesh N -seed 1 [extra options]`, the largest
# peak resident memory of any one process (each process wrapped in
# /usr/bin/time), that peak against the mesh's share per process
# (N * 2 (N/2 + 1) * 4 / P bytes), and the speed-up over P = 1.
#
#   bench/mpi_run.sh [--sizes "8192 16384"] [--procs "1 2 4 8"] [--runs 3]
#                    [--extra "-craters"] [--type tga]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"

sizes="8192 16384"
procs="1 2 4 8"
runs=3
extra=""
type=tga
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --procs) procs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --extra) extra=$2; shift 2 ;;
    --type) type=$2; shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare --test time
launch=(mpirun)
if [ "$(id -u)" -eq 0 ]; then launch+=(--allow-run-as-root); fi

# Runs the command line given $runs times in the scratch folder; prints
# "<median seconds> <median of the largest per-process peak KiB>".
measure() {
  local secs=() peaks=()
  for _ in $(seq "$runs"); do
    rm -f "$work"/rss.* "$work"/output.*
    local start end
    start=$(date +%s.%N)
    (cd "$work" && "$@" >/dev/null 2>"$work/err") ||
      { echo "bench/mpi_run.sh: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
    end=$(date +%s.%N)
    secs+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
    peaks+=("$(cat "$work"/rss.* | sort -g | tail -1)")
  done
  echo "$(printf '%s\n' "${secs[@]}" | median) $(printf '%s\n' "${peaks[@]}" | median)"
}

echo "runs per row: $runs (medians); options: -seed 1 -type $type $extra"
printf '%6s  %-14s %9s %14s %12s %9s\n' N run seconds "peak MiB/proc" "peak/share" speed-up
for n in $sizes; do
  opts=(-mesh "$n" -seed 1 -type "$type")
  # shellcheck disable=SC2206
  opts+=($extra)
  share1=$(awk -v n="$n" 'BEGIN {print n * 2 * (int(n / 2) + 1) * 4}')
  read -r s k < <(measure /usr/bin/time -f %M -o "$work/rss.0" "$hevrit" -threads 1 "${opts[@]}")
  printf '%6d  %-14s %9.2f %14.1f %12.2f %9s\n' "$n" "hevrit -thr 1" "$s" "$(awk -v k="$k" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="$k" -v m="$share1" 'BEGIN {print k * 1024 / m}')" "-"
  base=""
  for p in $procs; do
    read -r s k < <(measure "${launch[@]}" --oversubscribe -np "$p" \
      bash -c 'exec /usr/bin/time -f %M -o "$0.$OMPI_COMM_WORLD_RANK" "$@"' "$work/rss" \
      "$hevrit_mpi" "${opts[@]}")
    [ -z "$base" ] && base=$s
    printf '%6d  %-14s %9.2f %14.1f %12.2f %9.2f\n' "$n" "P = $p" "$s" \
      "$(awk -v k="$k" 'BEGIN {print k / 1024}')" \
      "$(awk -v k="$k" -v m="$share1" -v p="$p" 'BEGIN {print k * 1024 / (m / p)}')" \
      "$(awk -v a="$base" -v b="$s" 'BEGIN {print a / b}')"
  done
done
