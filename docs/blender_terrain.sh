#!/usr/bin/env bash
# Renders docs/blender-terrain.png with Blender in the background, from the
# add-on zip the build makes (build/hevrit_terrain.zip), installing the
# add-on into a temporary folder rather than the user's settings.
#   bash docs/blender_terrain.sh [add-on zip] [picture]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zip=$(realpath "${1:-$root/build/hevrit_terrain.zip}")
out=$(realpath -m "${2:-$root/docs/blender-terrain.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
BLENDER_USER_SCRIPTS=$work/scripts BLENDER_USER_CONFIG=$work/config \
  blender -b --factory-startup --python-exit-code 1 --python "$root/docs/blender_terrain.py" \
  -- "$zip" "$out"
