#!/usr/bin/env bash
# Builds the release (-O3, warnings as errors, linked statically) for each
# machine named (x86_64, arm64, armhf, windows-x86_64; all four when none
# is), runs every test against it (a cross-built one under qemu-user, the
# Windows one under Wine), packages it and prints each archive's path:
#   build-release[-<arch>]/ovend-<version>-linux-<arch>.tar.gz   (the door directory)
#   build-release[-<arch>]/ovend_<version>_<deb arch>.deb
#   build-release-windows-x86_64/ovend-<version>-windows-x86_64.zip   (the door folder)
# The build machine's own kind is built in build-release, the others with
# the toolchain files in cmake/ in build-release-<arch>.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="${JOBS:-$(nproc)}"
case "$(uname -m)" in
  x86_64) native=x86_64 ;;
  aarch64) native=arm64 ;;
  armv7l | armv8l) native=armhf ;;
  *) native="$(uname -m)" ;;
esac
[ $# -gt 0 ] || set -- x86_64 arm64 armhf windows-x86_64
scripts/setup.sh
cross=()
for arch in "$@"; do
  case "$arch" in
    x86_64 | arm64 | armhf) [ "$arch" = "$native" ] || cross+=("$arch") ;;
    windows-x86_64) ;;  # Debian's mingw-w64 and Wine, from scripts/setup.sh
    *) echo "release: no release for $arch (x86_64, arm64, armhf, windows-x86_64)" >&2; exit 2 ;;
  esac
done
[ ${#cross[@]} -eq 0 ] || scripts/setup-cross.sh "${cross[@]}"

archives=()
for arch in "$@"; do
  build="$root/build-release"
  configure=()
  run=()
  deb_arch="$arch"
  [ "$arch" = x86_64 ] && deb_arch=amd64
  if [ "$arch" = windows-x86_64 ]; then
    build="$root/build-release-$arch"
    configure=(--toolchain "$root/cmake/windows-x86_64.cmake")
  elif [ "$arch" != "$native" ]; then
    build="$root/build-release-$arch"
    configure=(--toolchain "$root/cmake/linux-$arch.cmake")
    case "$arch" in
      arm64) run=(qemu-aarch64) ;;
      armhf) run=(qemu-arm) ;;
      x86_64) run=(qemu-x86_64) ;;
    esac
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVEND_WERROR=ON \
    -DOVEND_STATIC_RUNTIME=ON "${configure[@]}" >/dev/null
  cmake --build "$build" -j"$jobs"
  # packaging.tarball among them: the tarball's door directory, its
  # install-xtrn.ini, and the libraries of the packaged binary (no library,
  # or libc and libm at most); for Windows packaging.zip: the zip's door
  # folder, its text files, and the DLLs of ovend.exe (Windows' own only).
  ctest --test-dir "$build" --output-on-failure -j"$jobs"

  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
  if [ "$arch" = windows-x86_64 ]; then
    (cd "$build" && cpack -G ZIP >/dev/null)
    zip="$build/ovend-$version-$arch.zip"
    [[ -f "$zip" ]] || { echo "release: no $zip" >&2; exit 1; }
    archives+=("$zip")
    continue
  fi

  (cd "$build" && cpack -G TGZ >/dev/null && cpack -G DEB >/dev/null)
  tarball="$build/ovend-$version-linux-$arch.tar.gz"
  [[ -f "$tarball" ]] || { echo "release: no $tarball" >&2; exit 1; }

  # The Debian package, unpacked beside the build: the program, its man
  # page and its documents where dpkg would put them, the machine it is
  # for, and the program runs.
  deb="$build/ovend_${version}_$deb_arch.deb"
  [[ -f "$deb" ]] || { echo "release: no $deb" >&2; exit 1; }
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$deb_arch" ] ||
    { echo "release: $deb is not for $deb_arch" >&2; exit 1; }
  unpacked="$build/deb-unpacked"
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  for f in usr/bin/ovend usr/share/man/man1/ovend.1.gz usr/share/doc/ovend/README.md \
      usr/share/doc/ovend/copyright usr/share/doc/ovend/changelog.gz \
      usr/share/doc/ovend/OVEND.CFG.sample usr/share/doc/ovend/install-xtrn.ini; do
    [[ -f "$unpacked/$f" ]] || { echo "release: $deb holds no $f" >&2; exit 1; }
  done
  "${run[@]}" "$unpacked/usr/bin/ovend" --version | grep -q "^ovend $version " ||
    { echo "release: the packaged ovend does not say it is $version" >&2; exit 1; }
  # lintian, as a Debian archive would check the package: no error allowed.
  lintian --tag-display-limit 0 --fail-on error "$deb" >&2 ||
    { echo "release: lintian finds errors in $deb" >&2; exit 1; }
  archives+=("$tarball")
done

printf '%s\n' "${archives[@]}"
