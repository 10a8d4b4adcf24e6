#!/usr/bin/env bash
# Checks that every C++ source of the project is laid out as the committed
# .clang-format says; prints the files that are not and fails when there is
# one. Only reads: `clang-format-14 -i FILE` mends a file it names.
# The version is pinned because layouts differ between clang-format releases.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
    echo "$format not found (bash scripts/setup.sh --test installs it)"
    exit 1
fi
bad=0
while IFS= read -r -d '' file; do
    if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "$file differs from .clang-format"
        bad=1
    fi
done < <(find src tests bench examples python -type f \
              \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \) \
              -print0 2>/dev/null | sort -z)
exit "$bad"
