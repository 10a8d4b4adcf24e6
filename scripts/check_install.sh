#!/usr/bin/env bash
# Installs the build in the folder given into a temporary prefix and builds
# the examples against that installation the way a user would, once through
# the CMake package and once through pkg-config, then runs them: the
# example's picture must be the one the hevrit program writes for the same
# settings.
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
