#!/usr/bin/env bash
# Makes docs/gallery/world-sizes.png: the shaded previews of one -world seed
# at three mesh sizes, each shown 256 pixels wide, side by side: the same
# landscape, with finer detail the larger the mesh.
#
# Builds the program when needed and installs ImageMagick and optipng when
# missing. Usage: bash docs/world_sizes.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh imagemagick optipng
bash scripts/build.sh build -DHEVRIT_TESTS=OFF
hevrit="$root/build/hevrit"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pictures=()
for n in 256 1024 4096; do
  (cd "$work" && "$hevrit" -mesh "$n" -seed 7 -world -type png -name "w$n.png" \
    -preview "p$n.png" >/dev/null)
  convert "$work/p$n.png" -filter Box -resize 256x256 "$work/s$n.png"
  pictures+=("$work/s$n.png")
done
convert "${pictures[@]}" -bordercolor white -border 4 +append -colors 256 \
  "$root/docs/gallery/world-sizes.png"
optipng -quiet -o2 "$root/docs/gallery/world-sizes.png"
