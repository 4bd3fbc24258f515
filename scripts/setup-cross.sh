#!/usr/bin/env bash
# Installs what cross-building and testing the door for ARM Linux needs on a
# Debian machine, when it is missing:
#   scripts/setup-cross.sh arm64 armhf
# Debian's cross compiler for each, qemu-user to run the tests, and the
# target's own packages of the libraries the build links (ncurses' terminfo
# library, GoogleTest and GoogleMock, libvterm, the C++ runtime the tests
# load), through Debian's multiarch.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 arm64|armhf ..." >&2; exit 2; }
need=()
arches=()
command -v qemu-aarch64 >/dev/null && command -v qemu-arm >/dev/null || need+=(qemu-user)
command -v readelf >/dev/null || need+=(binutils)
for arch in "$@"; do
  case "$arch" in
    arm64) compiler=g++-aarch64-linux-gnu ;;
    armhf) compiler=g++-arm-linux-gnueabihf ;;
    *) echo "$0: no cross build for $arch (arm64, armhf)" >&2; exit 2 ;;
  esac
  dpkg -s "$compiler" >/dev/null 2>&1 || need+=("$compiler")
  for pkg in libncurses-dev libgtest-dev libgmock-dev libvterm-dev libstdc++6; do
    dpkg -s "$pkg:$arch" >/dev/null 2>&1 || need+=("$pkg:$arch")
  done
  dpkg --print-foreign-architectures | grep -qx "$arch" || arches+=("$arch")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for arch in "${arches[@]}"; do $sudo dpkg --add-architecture "$arch"; done
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
