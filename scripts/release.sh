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

# The Debian package, unpacked beside the build: the program, its man page
# and its documents where dpkg would put them, and the program runs.
deb="$(ls "$build"/ovend_"$version"_*.deb)"
unpacked="$build/deb-unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
for f in usr/bin/ovend usr/share/man/man1/ovend.1.gz usr/share/doc/ovend/README.md \
    usr/share/doc/ovend/copyright usr/share/doc/ovend/changelog.gz \
    usr/share/doc/ovend/OVEND.CFG.sample usr/share/doc/ovend/install-xtrn.ini; do
  [[ -f "$unpacked/$f" ]] || { echo "release: $deb holds no $f" >&2; exit 1; }
done
"$unpacked/usr/bin/ovend" --version | grep -q "^ovend $version " ||
  { echo "release: the packaged ovend does not say it is $version" >&2; exit 1; }

# lintian, as a Debian archive would check the package: no error allowed.
lintian --tag-display-limit 0 --fail-on error "$deb" >&2 ||
  { echo "release: lintian finds errors in $deb" >&2; exit 1; }

echo "$tarball"
