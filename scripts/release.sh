#!/usr/bin/env bash
# Builds the release (-O3, warnings as errors, linked statically), runs every test against it, packages it and prints the tarball's path:
#   build-release/ovend-<version>-linux-<arch>.tar.gz   (the door directory)
#   build-release/ovend_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="$root/build-release"
jobs="${JOBS:-$(nproc)}"
scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVEND_WERROR=ON \
  -DOVEND_STATIC_RUNTIME=ON >/dev/null
cmake --build "$build" -j"$jobs"
# packaging.tarball among them: the tarball's door directory, its
# install-xtrn.ini, and ldd of the packaged binary (no library, or libc and libm at most).
ctest --test-dir "$build" --output-on-failure -j"$jobs"

(cd "$build" && cpack -G TGZ >/dev/null && cpack -G DEB >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
tarball="$(ls "$build"/ovend-"$version"-linux-*.tar.gz)"

echo "$tarball"
