#!/usr/bin/env bash
# Builds a BBS host from its source snapshot into a cache folder, once:
#   build-host.sh enigma|magicka|wwiv <snapshot folder> <cache folder>
# and prints the built tree's path. A build happens in a work folder beside
# the cache entry and is renamed into place when complete, so a stopped build
# leaves nothing that looks built.
set -euo pipefail
host="$1"
snapshots="$2"
cache="$3"

# ENiGMA½: npm reaches only its registry. The two packages the lockfile pins
# at versions the registry lacks are pinned one release back, and the one it
# takes from a git repository comes from the snapshot folder. Native modules
# are built from source against Debian's node, one after another (run in
# parallel, they race on a shared folder).
build_enigma() {
  local src="$1"
  cp "$(ls "$snapshots"/node-buffers-*.tgz | head -n1)" "$src/node-buffers.tgz"
  python3 - "$src" <<'PY'
import json, sys
src = sys.argv[1]
pins = {"telnet-socket": "0.2.4", "fatfs-volume-driver": "0.0.4"}
with open(f"{src}/package.json") as f:
    pkg = json.load(f)
pkg["dependencies"].update(pins)
pkg["overrides"] = dict(pins, buffers="file:node-buffers.tgz")
with open(f"{src}/package.json", "w") as f:
    json.dump(pkg, f, indent=4)
with open(f"{src}/package-lock.json") as f:
    lock = json.load(f)
for dep in list(pins) + ["buffers"]:
    lock["packages"].pop(f"node_modules/{dep}", None)
lock["packages"][""]["dependencies"].update(pins)
with open(f"{src}/package-lock.json", "w") as f:
    json.dump(lock, f, indent=4)
PY
  export npm_config_nodedir=/usr npm_config_build_from_source=true
  export npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false
  (cd "$src" && npm install --ignore-scripts --no-audit --no-fund >&2 &&
    npm rebuild --foreground-scripts >&2)
}

# MagickaBBS: its own Makefile, which leaves `magicka` at the tree's top.
build_magicka() {
  (cd "$1/src" && make -f Makefile.linux magicka >&2)
}

# WWIV: CMake without vcpkg (an empty toolchain file), against Debian's
# libraries. Debian's cereal comes without the rapidjson it bundles upstream,
# so an include folder of the build's own puts Debian's where cereal looks;
# Debian's cpp-httplib is a compiled library, not only a header. Only the
# programs a test runs are built, at -O0 without debug information (the
# build is for calling it, not for speed), and the data archives
# `wwivconfig --initialize` unpacks (into _build/release). WWIV_JOBS sets the
# build's parallelism.
build_wwiv() {
  local src="$1"
  mkdir -p "$src/deps/my_basic"
  tar -xzf "$(ls "$snapshots"/my_basic-*.tar.gz | head -n1)" -C "$src/deps/my_basic" \
    --strip-components=1
  mkdir -p "$src/_build/include/cereal/external"
  ln -s /usr/include/rapidjson "$src/_build/include/cereal/external/rapidjson"
  : >"$src/_build/no-toolchain.cmake"
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="$src/_build/no-toolchain.cmake" \
    -DCMAKE_CXX_FLAGS="-I$src/_build/include" -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_C_FLAGS_DEBUG=-O0 \
    -DCMAKE_CXX_STANDARD_LIBRARIES=-lcpp-httplib \
    -DWWIV_BUILD_TESTS=OFF -DWWIV_SSH_CRYPTLIB=OFF >&2
  cmake --build "$src/_build" -j"${WWIV_JOBS:-$(nproc)}" \
    --target bbs wwivd wwivconfig wwivutil \
    data_archive inifiles_archive gfiles_archive menus_archive scripts_archive \
    zip-city_archive regions_archive unix_archive >&2
}

case "$host" in
  enigma) tarball="$(ls "$snapshots"/enigma-bbs-*.tar.gz | head -n1)" ;;
  magicka) tarball="$(ls "$snapshots"/magickabbs-*.tar.gz | head -n1)" ;;
  wwiv) tarball="$(ls "$snapshots"/wwiv-*.tar.gz | head -n1)" ;;
  *) echo "build-host.sh: no host $host" >&2; exit 2 ;;
esac
name="$(basename "$tarball" .tar.gz)"
tree="$cache/$name"
if [[ -f "$tree/.built" ]]; then
  echo "$tree"
  exit 0
fi
mkdir -p "$cache"
work="$(mktemp -d "$cache/.$name.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
src="$(ls -d "$work"/*/)"
src="${src%/}"
"build_$host" "$src"
touch "$src/.built"
rm -rf "$tree"
mv "$src" "$tree"
echo "$tree"
