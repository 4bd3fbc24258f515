#!/usr/bin/env bash
# Builds ENiGMA½ from its source snapshot into a cache folder, once:
#   build-enigma.sh <snapshot folder> <cache folder>
# prints the built tree's path. npm reaches only its registry: the two
# packages the lockfile pins at versions the registry lacks are pinned one
# release back, and the one it takes from a git repository comes from the
# snapshot folder. Native modules are built from source against Debian's node.
set -euo pipefail
snapshots="$1"
cache="$2"
tarball="$(ls "$snapshots"/enigma-bbs-*.tar.gz | head -n1)"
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
src="$work/enigma-bbs"
buffers="$(ls "$snapshots"/node-buffers-*.tgz | head -n1)"
cp "$buffers" "$src/node-buffers.tgz"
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
# Installed without scripts, then built one after another: native builds
# run in parallel race on a shared folder.
(cd "$src" && npm install --ignore-scripts --no-audit --no-fund >&2 &&
  npm rebuild --foreground-scripts >&2)
touch "$src/.built"
rm -rf "$tree"
mv "$src" "$tree"
echo "$tree"
