#!/usr/bin/env bash
# Checks the include graph of src/: each folder may include only itself and
# the folders below it, so the graph has no cycle. Bottom up:
#   core random synthesis input output hevrit run distributed
# Prints every include that points upwards and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(core random synthesis input output hevrit run distributed)
rank() {
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
    done
    echo -1
}
bad=0
for dir in */; do
    dir=${dir%/}
    from=$(rank "$dir")
    if [ "$from" -lt 0 ]; then
        echo "src/$dir is not a known layer; add it to scripts/check_layers.sh"
        bad=1
        continue
    fi
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
        to=$(rank "$target")
        if [ "$to" -lt 0 ] || [ "$to" -gt "$from" ]; then
            echo "$file includes $target/, which is not below $dir/"
            bad=1
        fi
    done < <(grep -H -E '^#include "[^"]+/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null || true)
done
exit "$bad"
