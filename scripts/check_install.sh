#!/usr/bin/env bash
# Installs the build in the folder given into a temporary prefix and builds
# the examples against that installation the way a user would, once through
# the CMake package and once through pkg-config, then runs them: the
# example's picture must be the one the hevrit program writes for the same
# settings. Then runs the Python package's tests with Debian's python3 and
# pytest, on the package CMake installed and on one pip built from python/,
# and the Blender add-on's round trip in Blender.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$root/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples" >/dev/null

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror "$root/examples/terrain/terrain.cpp" \
    $(pkg-config --cflags --libs hevrit) -o "$work/terrain-pkg-config"

cd "$work"
"$prefix/bin/hevrit" -mesh 1024 -seed 7 -craters -type png -name program.png >/dev/null
"$work/examples/terrain" cmake.png
LD_LIBRARY_PATH=$prefix/lib "$work/terrain-pkg-config" pkg-config.png >/dev/null
cmp program.png cmake.png
cmp program.png pkg-config.png
echo "installed package: the examples build and write the program's picture"

# The Python package, as CMake installed it and as pip builds it from
# python/ (offline, from Debian's setuptools and wheel) with the library
# just installed bundled into it; each run checks it imports the copy meant.
export HEVRIT_PROGRAM=$prefix/bin/hevrit
python_dir=$(dirname "$(find "$prefix" -path '*/dist-packages/hevrit' -type d | head -n 1)")
HEVRIT_EXPECT_PACKAGE=$python_dir/hevrit PYTHONPATH=$python_dir \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"
HEVRIT_LIBRARY=$prefix/lib/libhevrit.so.1 /usr/bin/python3 -m pip install --quiet --no-index \
  --no-build-isolation --no-deps --root-user-action=ignore --target "$work/pip" "$root/python"
test -f "$work/pip/hevrit/libhevrit.so.1"
HEVRIT_EXPECT_PACKAGE=$work/pip/hevrit PYTHONPATH=$work/pip \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"
echo "installed package: the Python package's tests pass on the CMake and the pip installation"

# The Blender add-on in Debian's Blender, installed from the zip as a user
# installs it, into a folder of its own instead of the user's settings.
BLENDER_USER_SCRIPTS=$work/blender/scripts BLENDER_USER_CONFIG=$work/blender/config \
  blender -b --factory-startup --python-exit-code 1 --python "$root/blender/tests/round_trip.py" \
  -- "$prefix/share/hevrit/hevrit_terrain.zip" >"$work/blender.log" 2>&1 || {
  cat "$work/blender.log"
  exit 1
}
grep 'Blender round trip' "$work/blender.log"
