#!/usr/bin/env bash
# Sets up, builds and runs hevrit; arguments go to the program.
# Without arguments it writes the default heightfield, output.tga.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" build
exec "$root/build/hevrit" "$@"
