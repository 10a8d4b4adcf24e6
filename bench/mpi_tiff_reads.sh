#!/usr/bin/env bash
# Times hevrit-mpi starting from a float TIFF (-from, writing r16), where
# every process reads its own strips or tiles of the file, against hevrit
# and, with --before, against another hevrit-mpi (say one built from an
# earlier commit, whose rank 0 read the whole file and handed the lines
# out), in the same interleaved rounds. Two inputs per mesh size: hevrit's
# own TIFF (deflated strips of about 256 KiB) and the same image in
# deflated tiles of 256 x 256 (tiffcp). Prints medians of wall time and of
# the largest per-process peak resident memory.
#
#   bench/mpi_tiff_reads.sh [--sizes "4096 8192"] [--procs "1 2 4 8"] [--runs 3]
#                           [--before path/to/hevrit-mpi]
#
# Builds Release into build-bench/ first.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/mpi_compare.sh"

sizes="4096 8192"
procs="1 2 4 8"
runs=3
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --procs) procs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) bench_unknown "$1" ;;
  esac
done

bench_prepare --test time
launch=(mpirun --oversubscribe)
if [ "$(id -u)" -eq 0 ]; then launch+=(--allow-run-as-root); fi
echo "rounds: $runs (medians); machine load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  (cd "$work" && "$hevrit" -mesh "$n" -seed 1 -type tif -name "strips$n.tif" -nobar >/dev/null &&
    tiffcp -c zip -t -w 256 -l 256 "strips$n.tif" "tiles$n.tif")
done

programs=(now)
if [ -n "$before" ]; then programs+=(before); fi
for round in $(seq "$runs"); do
  for n in $sizes; do
    for layout in strips tiles; do
      args=(-from "$work/$layout$n.tif" -type r16 -name out -nobar)
      key="$work/t.$n.$layout"
      mpi_run_once "$key.thr1" /usr/bin/time -f %M -o "$work/rss.0" "$hevrit" -threads 1 "${args[@]}"
      for p in $procs; do
        for prog in "${programs[@]}"; do
          binary=$hevrit_mpi
          if [ "$prog" = before ]; then binary=$before; fi
          mpi_run_once "$key.$prog.p$p" "${launch[@]}" -np "$p" \
            bash -c 'exec /usr/bin/time -f %M -o "$0.$OMPI_COMM_WORLD_RANK" "$@"' "$work/rss" \
            "$binary" "${args[@]}"
        done
      done
    done
  done
  echo "round $round done; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done

printf '%6s  %-7s %-20s %9s %14s\n' N layout run seconds "peak MiB/proc"
for n in $sizes; do
  for layout in strips tiles; do
    key="$work/t.$n.$layout"
    rows=(thr1)
    for p in $procs; do for prog in "${programs[@]}"; do rows+=("$prog.p$p"); done; done
    for row in "${rows[@]}"; do
      case $row in
        thr1) name="hevrit -thr 1" ;;
        now.*) name="P = ${row#now.p}" ;;
        before.*) name="P = ${row#before.p} (before)" ;;
      esac
      s=$(cut -d' ' -f1 "$key.$row" | median)
      k=$(cut -d' ' -f2 "$key.$row" | median)
      printf '%6d  %-7s %-20s %9.2f %14.1f\n' "$n" "$layout" "$name" "$s" "$(awk -v k="$k" 'BEGIN {print k / 1024}')"
    done
  done
done
