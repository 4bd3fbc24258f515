#!/usr/bin/env bash
# Installs what building and testing the door needs on a Debian machine,
# when it is missing.
set -euo pipefail
need=()
# Installed for this machine's own architecture: with another one's copy
# beside it (the cross builds' multiarch packages) the bare name is ambiguous.
native="$(dpkg --print-architecture)"
installed() { dpkg -s "$1:$native" >/dev/null 2>&1 || dpkg -s "$1" >/dev/null 2>&1; }
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
installed libgtest-dev || need+=(libgtest-dev)
installed libgmock-dev || need+=(libgmock-dev)
installed python3 || need+=(python3)
# The terminfo library (term.h, libtinfo) for the sysop's key sequences, and
# tic, with which the tests compile terminfo entries of their own.
installed libncurses-dev || need+=(libncurses-dev)
command -v tic >/dev/null || need+=(ncurses-bin)
# libvterm: the end-to-end tests check the caller's screen against it.
installed libvterm-dev || need+=(libvterm-dev)
# groff, with which the tests lint the man page.
command -v groff >/dev/null || need+=(groff-base)
# lintian, which the release runs on the Debian package.
command -v lintian >/dev/null || need+=(lintian)
# The Windows build: Debian's mingw-w64 cross compiler (its POSIX threads
# variant) and Wine, which runs its tests. Wine for this machine's own
# architecture alone: with a foreign architecture added for the ARM builds,
# its recommended 32-bit part would come for that one and break the wine command.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
wine_need=()
installed wine64 || wine_need+=("wine64:$native")
installed wine || wine_need+=(wine)
if [ ${#need[@]} -gt 0 ] || [ ${#wine_need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  [ ${#need[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
  [ ${#wine_need[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${wine_need[@]}"
fi
