#!/usr/bin/env bash
# Builds the fuzz targets of the -from readers (clang's libFuzzer, ASan and
# UBSan) into build-fuzz/, makes their seed corpus with the hevrit program
# given (default build/hevrit) and libtiff's tiffcp, replays the kept
# regression inputs of tests/fuzz/regressions/, then fuzzes each reader for
# the given number of seconds (default 50). Fails on any crash, sanitizer
# report, broken promise of a reader, hang (30 s on one input) or memory use
# past 2 GiB, on inputs up to 64 KiB. Findings land in build-fuzz/found/.
#   bash scripts/fuzz.sh [seconds per target] [hevrit binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-50}
hevrit=$(realpath "${2:-build/hevrit}")
out=build-fuzz

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null

# Valid files of every size class the readers treat apart: tiny, odd, a
# few lines; the TIFF also in the layouts other programs write.
seeds="$out/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/png" "$seeds/pgm" "$seeds/tiff"
for m in 1 2 5 16 33; do
  "$hevrit" -m "$m" -s "$m" -t png -n "$seeds/png/m$m.png" >/dev/null
  "$hevrit" -m "$m" -s "$m" -t pgm -n "$seeds/pgm/m$m-text.pgm" >/dev/null
  "$hevrit" -m "$m" -s "$m" -t pg8 -n "$seeds/pgm/m$m-binary.pgm" >/dev/null
  "$hevrit" -m "$m" -s "$m" -t tif -n "$seeds/tiff/m$m.tif" >/dev/null
done
t="$seeds/tiff/m33.tif"
tiffcp -c none "$t" "$seeds/tiff/none.tif"
tiffcp -c lzw -r 4 "$t" "$seeds/tiff/lzw-strips.tif"
tiffcp -c packbits "$t" "$seeds/tiff/packbits.tif"
tiffcp -c none -t -w 16 -l 16 "$t" "$seeds/tiff/tiles.tif"
tiffcp -c zip -t -w 32 -l 16 "$t" "$seeds/tiff/zip-tiles.tif"
tiffcp -c none -B "$t" "$seeds/tiff/big-endian.tif"
tiffcp -c zstd "$t" "$seeds/tiff/zstd.tif"
tiffcp -c lzma -t -w 16 -l 16 "$t" "$seeds/tiff/lzma-tiles.tif"
# A 16-bit binary PGM, which hevrit does not write, from its text one.
pnmtopnm "$seeds/pgm/m16-text.pgm" > "$seeds/pgm/m16-binary16.pgm"

status=0
for reader in png pgm tiff; do
  target="$out/fuzz_$reader"
  found="$out/found/$reader"
  mkdir -p "$found" "$out/corpus/$reader"
  regressions="tests/fuzz/regressions/$reader"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $reader: replaying $regressions"
    "$target" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30 "$regressions"/* \
      >"$found/replay.log" 2>&1 || { status=1; tail -30 "$found/replay.log"; }
  fi
  echo "== $reader: fuzzing for $seconds s"
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$found/" \
      "$out/corpus/$reader" "$seeds/$reader" >"$found/fuzz.log" 2>&1; then
    status=1
    tail -40 "$found/fuzz.log"
    echo "fuzz_$reader found a failing input in $found/"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$found/fuzz.log" | tr '\n' ' '
  echo
done
exit $status
