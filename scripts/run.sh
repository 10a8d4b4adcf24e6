#!/usr/bin/env bash
# Sets up, builds and runs hevrit; arguments go to the program.
# Without arguments it writes the default heightfield, output.tga.
# Installs and builds only what the program needs: no tests, no hevrit-mpi.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --run
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DHEVRIT_TESTS=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target hevrit
exec "$root/build/hevrit" "$@"
