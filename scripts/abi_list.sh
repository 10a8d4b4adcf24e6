#!/usr/bin/env bash
# The ABI of libhevrit.so as a list: its soname version, every symbol it
# exports with the symbol's version (HEVRIT_C_1 for the C interface,
# HEVRIT_CXX_<n> for the C++ functions), and the size and alignment of
# every public type. The test Abi.ExportedSymbolsAndTypeSizes compares the
# built library with the committed list, tests/abi.txt.
#
#   bash scripts/abi_list.sh BUILD_DIR            prints the list
#   bash scripts/abi_list.sh --check BUILD_DIR    fails when it differs from tests/abi.txt
#   bash scripts/abi_list.sh --update BUILD_DIR   writes tests/abi.txt
#
# --update refuses a list in which a C++ type's size or alignment changed
# or a C++ function went while the C++ symbols' version stayed: raise
# HEVRIT_CXX_ABI in CMakeLists.txt, rebuild, and run it again. It refuses a
# C function that went, always: the C interface only grows. New functions,
# and C structs that grow at their end (the C interface reads their size
# member), need no new version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=print
case "${1:-}" in
    --check) mode=check; shift ;;
    --update) mode=update; shift ;;
esac
build=$(cd "${1:?usage: abi_list.sh [--check|--update] BUILD_DIR}" && pwd)
list=$root/tests/abi.txt
lib=$build/libhevrit.so
cxx=${CXX:-c++}
cc=${CC:-cc}

make_list() {
    local work
    work=$(mktemp -d)
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" RETURN
    local soname
    soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[libhevrit\.so\.\(.*\)\]/\1/p')
    echo "soversion $soname"
    nm -D --defined-only --with-symbol-versions "$lib" | c++filt |
        awk '$2 != "A" { $1 = ""; $2 = ""; sub(/^  /, ""); print "symbol " $0 }' | LC_ALL=C sort
    # The public C++ types, as an embedder's compiler lays them out.
    cat >"$work/sizes.cpp" <<'CPP'
#include <hevrit/hevrit.h>

#include <cstdio>

#define TYPE(t) std::printf("size %s %zu align %zu\n", #t, sizeof(t), alignof(t))
int main() {
    using namespace hevrit;
    TYPE(band);
    TYPE(erosion_options);
    TYPE(error);
    TYPE(error::part);
    TYPE(error_kind);
    TYPE(field);
    TYPE(file_format);
    TYPE(filter);
    TYPE(limits);
    TYPE(peak_place);
    TYPE(progress_sink);
    TYPE(result<field>);
    TYPE(run_options);
    TYPE(settings);
    TYPE(status);
    TYPE(stream);
}
CPP
    cat >"$work/sizes.c" <<'C'
#include <hevrit/hevrit_c.h>

#include <stdio.h>

#define TYPE(t) printf("csize %s %zu align %zu\n", #t, sizeof(t), _Alignof(t))
int main(void) {
    TYPE(hevrit_run);
    TYPE(hevrit_terrain);
    TYPE(hevrit_settings);
    return 0;
}
C
    local includes=(-I"$root/src" -I"$build/generated")
    "$cxx" -std=c++20 "${includes[@]}" "$work/sizes.cpp" -o "$work/sizes"
    "$cc" -std=c11 "${includes[@]}" "$work/sizes.c" -o "$work/csizes"
    { "$work/sizes"; "$work/csizes"; } | LC_ALL=C sort
}

case $mode in
    print)
        make_list
        ;;
    check)
        if ! diff -u "$list" <(make_list); then
            echo "libhevrit.so differs from tests/abi.txt: see the README's ABI policy, then"
            echo "run bash scripts/abi_list.sh --update BUILD_DIR and commit tests/abi.txt"
            exit 1
        fi
        echo "libhevrit.so matches tests/abi.txt"
        ;;
    update)
        new=$(make_list)
        if [ -f "$list" ]; then
            cxx_version() { sed -n 's/^symbol hevrit::.*@@HEVRIT_CXX_\([0-9]*\)$/\1/p' | head -1; }
            old_version=$(cxx_version <"$list")
            new_version=$(cxx_version <<<"$new")
            gone() {
                (grep "$1" "$list" || true) | while IFS= read -r line; do
                    grep -qxF -- "$line" <<<"$new" || echo "$line"
                done
            }
            c_gone=$(gone '^symbol hevrit_')
            if [ -n "$c_gone" ]; then
                echo "The C interface lost these functions; it only grows:"
                echo "$c_gone"
                exit 1
            fi
            cxx_gone=$(gone '^size \|^symbol hevrit::')
            if [ -n "$cxx_gone" ] && [ "$old_version" = "$new_version" ]; then
                echo "These C++ lines of tests/abi.txt changed or went:"
                echo "$cxx_gone"
                echo "raise HEVRIT_CXX_ABI in CMakeLists.txt (now $new_version), rebuild and run again"
                exit 1
            fi
        fi
        printf '%s\n' "$new" >"$list"
        echo "wrote tests/abi.txt"
        ;;
esac
