#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing hevrit need,
# only when some are missing, so that a fresh machine needs nothing else.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfftw3-dev libpng-dev zlib1g-dev libtiff-dev libsleef-dev
  libgtest-dev googletest
  libfftw3-mpi-dev libopenmpi-dev openmpi-bin
)
# The ARM64 cross build and the emulators its checks and the x86-64 CPU
# models run under; the :arm64 packages come through Debian's multiarch.
packages+=(
  g++-aarch64-linux-gnu qemu-user
  libfftw3-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 libtiff-dev:arm64
  libsleef-dev:arm64 libgtest-dev:arm64
)
# The Python package's build and tests: Debian's python3 with numpy, pytest,
# Pillow (reads the float TIFFs the tests compare with) and pip, setuptools
# and wheel (pip install ./python offline).
packages+=(
  python3 python3-numpy python3-pytest python3-pil python3-pip python3-setuptools python3-wheel
)
# The Blender add-on's round trip runs in Debian's Blender (about 190 MB).
packages+=(blender)
# Extra packages a caller asks for (for example the benchmark tools).
packages+=("$@")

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
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
  fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
