#!/usr/bin/env bash
# Regenerates every picture of the README from scratch.
#
# For each entry of the table below it runs hevrit with a fixed seed, writing
# a 16-bit greyscale PNG and, from the same run, hevrit's own picture of it:
#   docs/gallery/<name>-map.png   the shaded preview (-preview), or for the
#                                 entries marked so, the normal map (-normals)
#   docs/gallery/<name>-view.png  a lit 3-D view, POV-Ray's height_field
#                                 reading the 16-bit PNG
# and docs/gallery/realism-hillshade.png, a real elevation model's hillshade
# beside hevrit's before and after -erode (docs/realism_hillshade.py).
# It then rewrites the gallery table of README.md (between the two
# "gallery" comment lines) so that each picture pair sits beside the exact
# command line that made it. One more run writes every mask of one eroded
# terrain (-masks) beside its preview, and a view of it textured by its
# splat map: docs/gallery/masks-*.png, in the table between the two "masks"
# comment lines.
#
# Builds the program when needed and installs POV-Ray, ImageMagick and
# optipng when missing (ImageMagick only reduces the colours of the pictures
# for the page). Usage: bash docs/gallery.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh povray imagemagick optipng python3-numpy python3-pil python-matplotlib-data
bash scripts/build.sh build -DHEVRIT_TESTS=OFF
hevrit="$root/build/hevrit"

out="$root/docs/gallery"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mesh=256
view_w=320
view_h=240

# name | caption | options (after -mesh and -seed) | mesh, when not $mesh |
# picture: preview (the default) or normals
entries=(
  "default|Default settings: dimension 2.15, exponent 1.2|"
  "dim-low|Low fractal dimension: smooth, rolling|-dim 1.8"
  "dim-high|High fractal dimension: rough, busy|-dim 2.6"
  "power-low|Exponent below 1: rounded tops, steep valleys|-power 0.7"
  "power-high|Exponent above 1: flat valleys, sharp peaks|-power 2.0"
  "bands|Three dimension bands: broad hills with fine roughness on top|-dim 1.8 -adim 2.4 0.4 -adim 2.8 0.15"
  "lowpass|Low-pass filter: only the broad shapes remain|-lpfilter 0.1 2"
  "highpass|High-pass filter: broad shapes weakened, detail kept|-hpfilter 0.02 2"
  "bandpass|Band-pass filter: hills of one size stand out|-bpfilter 0.2 20"
  "bandreject|Band-reject filter: middle-sized features removed|-brfilter 0.1 10"
  "craters|Craters at the usual density and size, on smoother ground|-dim 1.9 -craters"
  "craters-many|Four times as many craters, at half the size|-dim 1.9 -craters 4 1 0.5"
  "peak|Highest peak moved to the centre|-peak 0.5 0.5"
  "eroded|The default terrain eroded: drained hollows, river valleys, worn slopes|-erode"
  "eroded-strong|Twice the erosion, then craters: the craters are younger than the valleys|-erode 2 -craters 0.5"
  "eroded-1024|Eroded at mesh 1024: the same look, finer branches|-erode|1024"
  "water|Shaded preview with water below a third of the height|-water 0.33"
  "normals|Normal map of the default terrain (OpenGL convention: green faces north)|||normals"
)
seed=7

scene() { # scene <heightfield.png>
  cat <<EOF
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera {
  location <0, 0.82, -1.45>
  look_at <-0.05, 0.12, 0.1>
  angle 52
}
light_source { <-3, 3.2, -2> color rgb <1.25, 1.2, 1.1> }
light_source { <2, 4, 3> color rgb 0.25 shadowless }
sky_sphere {
  pigment {
    gradient y
    color_map {
      [0.0 color rgb <0.78, 0.86, 0.96>]
      [0.35 color rgb <0.36, 0.56, 0.86>]
      [1.0 color rgb <0.16, 0.32, 0.70>]
    }
  }
}
height_field {
  png "$1" smooth
  pigment {
    gradient y
    color_map {
      [0.00 color rgb <0.10, 0.25, 0.12>]
      [0.30 color rgb <0.22, 0.42, 0.16>]
      [0.55 color rgb <0.50, 0.42, 0.26>]
      [0.75 color rgb <0.52, 0.50, 0.47>]
      [0.88 color rgb <0.93, 0.93, 0.95>]
      [1.00 color rgb <1.00, 1.00, 1.00>]
    }
  }
  finish { ambient 0.12 diffuse 0.85 }
  translate <-0.5, 0, -0.5>
  scale <1, 0.28, 1>
  rotate <0, 30, 0>
}
EOF
}

rm -rf "$out"
mkdir -p "$out"
start=$(date +%s)
table="$work/table.md"
{
  echo "| hevrit's own picture | Rendered view | Command |"
  echo "|:-:|:-:|:--|"
} >"$table"

for entry in "${entries[@]}"; do
  IFS='|' read -r name caption opts side picture <<<"$entry"
  field="$name.png"
  picture=${picture:-preview}
  # shellcheck disable=SC2086  # the options are words on purpose
  args=(-mesh "${side:-$mesh}" -seed "$seed" $opts -type png -name "$field" "-$picture"
    "$name-map.png")
  echo "== $name: hevrit ${args[*]}"
  (cd "$work" && "$hevrit" "${args[@]}" >"$name.log") ||
    { cat "$work/$name.log"; exit 1; }

  # The program's own picture, with its colours reduced for the page as the
  # views' are: half the bytes, no visible change.
  convert "$work/$name-map.png" -strip -dither None -colors 256 "$out/$name-map.png"

  # One render thread: with several, adaptive antialiasing now and then
  # settles a pixel or two differently, and the pictures should come out the
  # same on every run.
  scene "$field" >"$work/$name.pov"
  (cd "$work" && povray +I"$name.pov" +O"$name-view.png" +W$view_w +H$view_h \
    +A0.1 +AM2 +R2 -D +FN8 +WT1 >"$name.pov.log" 2>&1) ||
    { cat "$work/$name.pov.log"; exit 1; }
  # Fewer colours make the view a third of its size with no visible loss.
  convert "$work/$name-view.png" -strip -dither None -colors 192 \
    "$out/$name-view.png"

  echo "| ![$name: $picture](docs/gallery/$name-map.png) |" \
    "![$name: rendered view](docs/gallery/$name-view.png) |" \
    "$caption:<br>\`hevrit ${args[*]}\` |" >>"$table"
done

# The masks of one eroded terrain, and a view textured by its splat map:
# grass, with rock, sand and snow laid over it as the map's red, blue and
# alpha weights say.
splat_scene() { # splat_scene <heightfield.png>
  scene "$1" | sed '/^height_field {/,$d'
  cat <<EOF
height_field {
  png "$1" smooth
  texture { pigment { color rgb <0.24, 0.42, 0.15> } finish { ambient 0.12 diffuse 0.85 } }
  texture {
    pigment {
      image_pattern { png "splat-rock.png" interpolate 2 }
      color_map { [0 color rgbt <0.50, 0.47, 0.43, 1>] [1 color rgb <0.50, 0.47, 0.43>] }
    }
    finish { ambient 0.12 diffuse 0.85 }
    rotate x * 90
  }
  texture {
    pigment {
      image_pattern { png "splat-sand.png" interpolate 2 }
      color_map { [0 color rgbt <0.78, 0.70, 0.48, 1>] [1 color rgb <0.78, 0.70, 0.48>] }
    }
    finish { ambient 0.12 diffuse 0.85 }
    rotate x * 90
  }
  texture {
    pigment {
      image_pattern { png "splat-snow.png" interpolate 2 }
      color_map { [0 color rgbt <0.96, 0.96, 0.98, 1>] [1 color rgb <0.96, 0.96, 0.98>] }
    }
    finish { ambient 0.12 diffuse 0.85 }
    rotate x * 90
  }
  translate <-0.5, 0, -0.5>
  scale <1, 0.28, 1>
  rotate <0, 30, 0>
}
EOF
}

masks_args=(-mesh "$mesh" -seed "$seed" -erode -water 0.12 -type png -name masks.png -preview
  masks-map.png -masks masks- -layers flow,rivers,lakes,slope,curvature,wetness,splat,deposition)
echo "== masks: hevrit ${masks_args[*]}"
(cd "$work" && "$hevrit" "${masks_args[@]}" >masks.log) || { cat "$work/masks.log"; exit 1; }
convert "$work/masks-map.png" -strip -dither None -colors 256 "$out/masks-map.png"
for layer in flow rivers lakes slope curvature wetness deposition; do
  convert "$work/masks-$layer.png" -strip -depth 8 "$out/masks-$layer.png"
done
# The splat map as a picture: rock red, grass green, sand blue, and its
# alpha (snow) as white.
convert "$work/masks-splat.png" -channel A -negate +channel -background white -alpha remove \
  -alpha off -strip "$out/masks-splat.png"
for channel in R:rock B:sand A:snow; do
  convert "$work/masks-splat.png" -channel "${channel%%:*}" -separate \
    "$work/splat-${channel##*:}.png"
done
splat_scene masks.png >"$work/masks.pov"
(cd "$work" && povray +Imasks.pov +Omasks-view.png +W$view_w +H$view_h \
  +A0.1 +AM2 +R2 -D +FN8 +WT1 >masks.pov.log 2>&1) || { cat "$work/masks.pov.log"; exit 1; }
convert "$work/masks-view.png" -strip -dither None -colors 192 "$out/masks-view.png"
masks_table="$work/masks.md"
{
  echo "| preview | flow | rivers | lakes | slope | curvature | wetness | deposition | splat | textured view |"
  echo "|:-:|:-:|:-:|:-:|:-:|:-:|:-:|:-:|:-:|:-:|"
  row="| ![preview](docs/gallery/masks-map.png) |"
  for layer in flow rivers lakes slope curvature wetness deposition splat; do
    row="$row ![$layer](docs/gallery/masks-$layer.png) |"
  done
  echo "$row ![view textured by the splat map](docs/gallery/masks-view.png) |"
  echo
  echo "\`hevrit ${masks_args[*]}\`"
} >"$masks_table"
# The eroded field's hillshade beside a real elevation model's.
/usr/bin/python3 "$root/docs/realism_hillshade.py" "$hevrit" "$out/realism-hillshade.png"

optipng -quiet -o2 "$out"/*.png

# Put the new table into README.md between the marker lines.
readme="$root/README.md"
if grep -q '^<!-- gallery: made by docs/gallery.sh -->$' "$readme"; then
  awk -v table="$table" '
    /^<!-- gallery: made by docs\/gallery.sh -->$/ {
      print; while ((getline line < table) > 0) print line; skip = 1; next
    }
    /^<!-- end of gallery -->$/ { skip = 0 }
    !skip { print }
  ' "$readme" >"$work/README.md"
  cat "$work/README.md" >"$readme"
else
  echo "README.md has no gallery markers; the table is:" >&2
  cat "$table"
fi
if grep -q '^<!-- masks: made by docs/gallery.sh -->$' "$readme"; then
  awk -v table="$masks_table" '
    /^<!-- masks: made by docs\/gallery.sh -->$/ {
      print; while ((getline line < table) > 0) print line; skip = 1; next
    }
    /^<!-- end of masks -->$/ { skip = 0 }
    !skip { print }
  ' "$readme" >"$work/README.md"
  cat "$work/README.md" >"$readme"
fi

echo "Gallery written to docs/gallery: $(ls "$out" | wc -l) pictures," \
  "$(du -cb "$out"/*.png | tail -1 | cut -f1) bytes, in $(($(date +%s) - start)) s."
