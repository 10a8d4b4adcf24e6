#!/usr/bin/env bash
# Installs the Debian packages a profile of work on hevrit needs, only when
# some are missing, so that a fresh machine needs nothing else.
#
#   bash scripts/setup.sh [--run] [--test] [--cross] [package...]
#
#   --run    building and running the program (the default without a profile)
#   --test   --run plus what the test suite and hevrit-mpi need
#   --cross  the ARM64 cross build and the emulators its checks run under;
#            only this profile adds the arm64 architecture to apt
# Further arguments are extra packages (for example the benchmark tools).
# A package a new feature needs goes into its profile's list below, on a
# line of its own with a comment.
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  libfftw3-dev libpng-dev zlib1g-dev libtiff-dev libsleef-dev
  # -type exr: OpenEXR 3.1 with Imath, linked
  libopenexr-dev
  # -geo: libgeotiff and PROJ's headers; libgeotiff5 is loaded when a run needs it
  libgeotiff-dev libproj-dev libgeotiff5
)
test_packages=(
  libgtest-dev googletest
  # hevrit-mpi and its tests
  libfftw3-mpi-dev libopenmpi-dev openmpi-bin
  # the source format check
  clang-format-14
  # the readers EXR and GeoTIFF output is checked with: OpenImageIO, OpenEXR's
  # exrheader, GDAL; Debian's small georeferenced DEMs come with R's terra and stars
  openimageio-tools openexr gdal-bin
  r-cran-terra r-cran-stars
  # the Python package's build and tests: Debian's python3 with numpy,
  # pytest, Pillow (reads the float TIFFs the tests compare with), and pip,
  # setuptools and wheel (pip install ./python offline)
  python3 python3-numpy python3-pytest python3-pil python3-pip python3-setuptools python3-wheel
  # GDAL's Python binding: the Python tests read a GeoTIFF's placement with it
  python3-gdal
  # the Blender add-on's round trip, in Debian's Blender (about 190 MB)
  blender
  # the -from readers checked against netpbm's and libtiff's own tools
  netpbm libtiff-tools
  # the fuzz targets of the -from readers: clang with libFuzzer and the sanitizers
  clang libclang-rt-dev
)
# The x86-64 CPU models the pinned bits run under, the ARM64 cross compiler
# and the :arm64 libraries, which come through Debian's multiarch.
cross_packages=(
  g++-aarch64-linux-gnu qemu-user
  libfftw3-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 libtiff-dev:arm64
  libsleef-dev:arm64 libgtest-dev:arm64
  # -geo under emulation (OpenEXR's development package is not multi-arch:
  # the cross build is made without -type exr)
  libgeotiff5:arm64
)

packages=()
profile=0
cross=0
for arg in "$@"; do
  case "$arg" in
    --run) packages+=("${run_packages[@]}"); profile=1 ;;
    --test) packages+=("${run_packages[@]}" "${test_packages[@]}"); profile=1 ;;
    --cross) packages+=("${cross_packages[@]}"); profile=1; cross=1 ;;
    -*) echo "scripts/setup.sh: unknown profile $arg (--run, --test, --cross)" >&2; exit 2 ;;
    *) packages+=("$arg") ;;
  esac
done
if [ "$profile" -eq 0 ]; then packages+=("${run_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  if [ "$cross" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
  fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
