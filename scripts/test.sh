#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal optimised build
# (with the checks under x86-64 CPU models, then the examples built against
# the installed library), once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the checks of the ARM64 cross build under
# emulation; and the fuzz targets of the -from readers for about a minute
# each. Fails when any test fails, a sanitizer reports or a fuzzer finds an
# input that breaks a reader.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh --test --cross
jobs=$(nproc)

bash scripts/build.sh build -DHEVRIT_TESTS=ON -DHEVRIT_REQUIRE_MPI=ON
ctest --test-dir build --output-on-failure -j "$jobs"
# The library as a user meets it: installed, and the examples built on it.
bash scripts/check_install.sh build

bash scripts/build.sh build-sanitize -DHEVRIT_TESTS=ON -DHEVRIT_REQUIRE_MPI=ON -DHEVRIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The readers of outside input under coverage-guided fuzzing, a bounded
# run of each (scripts/fuzz.sh; bench/README.md says how to run longer).
bash scripts/fuzz.sh 50 build/hevrit

bash scripts/build.sh build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DHEVRIT_EXR=OFF
ctest --test-dir build-arm64 --output-on-failure -j "$jobs"
