#!/usr/bin/env bash
# Builds a BBS host from its source snapshot into a cache folder, once:
#   build-host.sh enigma|magicka <snapshot folder> <cache folder>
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

case "$host" in
  enigma) tarball="$(ls "$snapshots"/enigma-bbs-*.tar.gz | head -n1)" ;;
  magicka) tarball="$(ls "$snapshots"/magickabbs-*.tar.gz | head -n1)" ;;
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
