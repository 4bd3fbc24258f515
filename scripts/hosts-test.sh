#!/usr/bin/env bash
# The door under real BBS hosts built from their source snapshots, each called
# with a real telnet client: scripts/hosts-test.sh [--wwiv] [<built ovend>]
#   ENiGMA½ (DOOR32.SYS, io: stdio, the sample grant command through oputil.js)
#   MagickaBBS (stdio = false: the caller's own socket; run in network
#     namespaces of the test's own, one caller on loopback, one through a
#     veth pair from a private address; needs root for the namespaces)
#   WWIV, with --wwiv (a chain in "DOOR32 (Socket)" mode: the caller's own
#     socket; namespaces as MagickaBBS's). Its first build takes minutes.
# The snapshots are found in $OVEND_HOSTS_DIR, else <repo>/../shared/hosts,
# else /work/shared/hosts; without them there is nothing to run. Host builds
# are kept in ${XDG_CACHE_HOME:-~/.cache}/ovend-hosts, so only the first run
# builds them.
set -euo pipefail
cd "$(dirname "$0")/.."
wwiv=0
if [[ "${1:-}" == --wwiv ]]; then
  wwiv=1
  shift
fi
root="$(pwd)"
snapshots=""
for d in "${OVEND_HOSTS_DIR:-}" "$root/../shared/hosts" /work/shared/hosts; do
  if [[ -n "$d" && -n "$(ls "$d"/enigma-bbs-*.tar.gz 2>/dev/null)" ]]; then
    snapshots="$(cd "$d" && pwd)"
    break
  fi
done
if [[ -z "$snapshots" ]]; then
  echo "hosts-test: no host snapshots (OVEND_HOSTS_DIR, ../shared/hosts, /work/shared/hosts): nothing to run"
  exit 0
fi
cache="${XDG_CACHE_HOME:-$HOME/.cache}/ovend-hosts"
mkdir -p "$cache"

# What building and calling the hosts needs, when missing.
need=()
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
hosts_packages=(build-essential python3 pkg-config libvips-dev inetutils-telnet iproute2
  libsqlite3-dev libssh-dev libncurses-dev)
[ "$wwiv" -eq 1 ] && hosts_packages+=(cmake ninja-build libfmt-dev libcereal-dev rapidjson-dev
  libcpp-httplib-dev nlohmann-json3-dev zlib1g-dev zip unzip)
for p in "${hosts_packages[@]}"; do
  # (dpkg-query, not dpkg -s: a package installed for several architectures
  # is ambiguous to dpkg -s)
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" == ii* ]] || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/ovend-hosts.XXXXXX")"
pids=()
# The network namespaces the MagickaBBS and WWIV tests make (as root) carry
# this tag.
export OVEND_HOSTS_TAG=$$
as_root=(env "OVEND_HOSTS_TAG=$OVEND_HOSTS_TAG")
[ "$(id -u)" -ne 0 ] && as_root=(sudo -n "${as_root[@]}")
cleanup() {
  # The tests end on SIGTERM through their own clean-ups; timeout -k makes
  # sure of it.
  for pid in "${pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  "${as_root[@]}" ip netns del "ovend-h$OVEND_HOSTS_TAG" 2>/dev/null || true
  "${as_root[@]}" ip netns del "ovend-c$OVEND_HOSTS_TAG" 2>/dev/null || true
  "${as_root[@]}" ip netns del "ovend-wh$OVEND_HOSTS_TAG" 2>/dev/null || true
  "${as_root[@]}" ip netns del "ovend-wc$OVEND_HOSTS_TAG" 2>/dev/null || true
  "${as_root[@]}" rm -rf "$scratch"
}
# A test, bounded, in the background so that a signal reaches the clean-up
# at once: bounded <seconds> <command...>
bounded() {
  local limit=$1
  shift
  timeout -k 10 "$limit" "$@" &
  pids+=("$!")
  wait "$!"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ENiGMA½'s npm build takes minutes: it starts first, in the background.
start=$SECONDS
setsid scripts/hosts/build-host.sh enigma "$snapshots" "$cache" >"$scratch/enigma-tree" 2>"$scratch/enigma-build.log" &
enigma_build=$!
pids+=("$enigma_build")
# The MagickaBBS and WWIV tests make network namespaces: root, or sudo
# without a password.
can_ns=1
[ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null && can_ns=0
# WWIV's build (CMake, C++) starts at once as well: about 7 minutes cold on
# two cores, bounded at 40.
if [ "$wwiv" -eq 1 ] && [ "$can_ns" -eq 1 ]; then
  setsid timeout -k 10 2400 scripts/hosts/build-host.sh wwiv "$snapshots" "$cache" \
    >"$scratch/wwiv-tree" 2>"$scratch/wwiv-build.log" &
  wwiv_build=$!
  pids+=("$wwiv_build")
fi

door="${1:-}"
if [[ -z "$door" ]]; then
  scripts/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target ovend >/dev/null
  door="$root/build/ovend"
fi

status=0
# MagickaBBS builds in seconds, in the meantime.
if [ "$can_ns" -eq 0 ]; then
  echo "hosts-test: MagickaBBS skipped: its network namespaces need root (or sudo without a password)"
elif magicka_tree="$(scripts/hosts/build-host.sh magicka "$snapshots" "$cache" 2>"$scratch/magicka-build.log")"; then
  bounded 300 "${as_root[@]}" python3 scripts/hosts/hosts_test.py magicka --tree "$magicka_tree" \
    --door "$door" --source "$root" --scratch "$scratch" || status=1
else
  echo "hosts-test: building MagickaBBS failed:" >&2
  tail -n 40 "$scratch/magicka-build.log" >&2
  status=1
fi

if wait "$enigma_build"; then
  echo "hosts-test: ENiGMA½ built or cached ($((SECONDS - start)) s)"
  bounded 600 python3 scripts/hosts/hosts_test.py enigma --tree "$(cat "$scratch/enigma-tree")" \
    --door "$door" --source "$root" --scratch "$scratch" || status=1
else
  echo "hosts-test: building ENiGMA½ failed:" >&2
  tail -n 40 "$scratch/enigma-build.log" >&2
  status=1
fi

if [ "$wwiv" -eq 0 ]; then
  :
elif [ "$can_ns" -eq 0 ]; then
  echo "hosts-test: WWIV skipped: its network namespaces need root (or sudo without a password)"
elif wait "$wwiv_build"; then
  echo "hosts-test: WWIV built or cached ($((SECONDS - start)) s)"
  bounded 300 "${as_root[@]}" python3 scripts/hosts/hosts_test.py wwiv --tree "$(cat "$scratch/wwiv-tree")" \
    --door "$door" --source "$root" --scratch "$scratch" || status=1
else
  echo "hosts-test: building WWIV failed:" >&2
  tail -n 40 "$scratch/wwiv-build.log" >&2
  status=1
fi
echo "hosts-test: $((SECONDS - start)) s"
exit "$status"
