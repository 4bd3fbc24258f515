#!/usr/bin/env bash
# Installs what building and testing the door needs on a Debian machine,
# when it is missing.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
dpkg -s libgtest-dev >/dev/null 2>&1 || need+=(libgtest-dev)
dpkg -s libgmock-dev >/dev/null 2>&1 || need+=(libgmock-dev)
dpkg -s python3 >/dev/null 2>&1 || need+=(python3)
# The terminfo library (term.h, libtinfo) for the sysop's key sequences, and
# tic, with which the tests compile terminfo entries of their own.
dpkg -s libncurses-dev >/dev/null 2>&1 || need+=(libncurses-dev)
command -v tic >/dev/null || need+=(ncurses-bin)
# libvterm: the end-to-end tests check the caller's screen against it.
dpkg -s libvterm-dev >/dev/null 2>&1 || need+=(libvterm-dev)
# groff, with which the tests lint the man page.
command -v groff >/dev/null || need+=(groff-base)
# lintian, which the release runs on the Debian package.
command -v lintian >/dev/null || need+=(lintian)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
