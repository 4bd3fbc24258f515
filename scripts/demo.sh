#!/usr/bin/env bash
# Builds the door and starts a session on the sample BBS in demo/, in this
# terminal. The BBS is copied to a scratch folder first, so demo/ stays as
# it is and each run starts afresh.
#
#   scripts/demo.sh            the sysop calls in (menu entries I and V too)
#   scripts/demo.sh --caller   an ordinary caller, Dana Whitfield (record 2)
#   scripts/demo.sh --local    a LOCAL session at the sysop's console
#
# The terminal is the caller's line (FOSSIL mode over standard I/O, as Linux
# BBS packages run native doors). To watch the sysop's screen as well, start
# it with OVEND_CONSOLE set to another terminal, e.g. OVEND_CONSOLE=/dev/pts/3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
case "$mode" in
  ""|--caller|--local) ;;
  *) echo "usage: $0 [--caller|--local]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$root/build" --target ovend -j"$(nproc)" >/dev/null

bbs="$(mktemp -d "${TMPDIR:-/tmp}/ovend-demo.XXXXXX")"
cp -R "$root/demo/." "$bbs/"
rm -f "$bbs/.gitattributes"
if [ "$mode" = "--caller" ]; then
  # TRIBBS.SYS line 1 is the user record (1 is the sysop), line 2 the name,
  # line 4 the security level, line 8 the phone number.
  awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") }
       NR == 1 { $0 = "2" } NR == 2 { $0 = "Dana Whitfield" } NR == 4 { $0 = "10" }
       NR == 8 { $0 = "555-0142" } { print }' "$root/demo/TRIBBS.SYS" >"$bbs/TRIBBS.SYS"
fi

cat <<TEXT
Sample BBS "Ombral Point BBS" in $bbs
  \$10.00 codes: 1234567 2345678 3456789   \$25.00 codes: 2525001 2525002 2525003
  As the sysop, (I) imports GENSID.10 (7000001 to 7000003) and (V) shows OVEND.LOG.
Press Enter to call in.
TEXT
read -r _

cd "$bbs"
if [ "$mode" = "--local" ]; then
  "$root/build/ovend" LOCAL || true
  # The sysop's screen is 25 rows: go below it before listing the files.
  [ -t 1 ] && printf '\033[25;1H\n'
else
  # The door lays its screens out for an 80 by 24 caller: text on rows 1 to
  # 23, scrolling from row 24. A taller window scrolls the same way inside a
  # 24-row scrolling region.
  [ -t 1 ] && printf '\033[1;24r\033[2J\033[H'
  "$root/build/ovend" OVEND.CFG /FD || true
  # Resetting the scrolling region puts the cursor home, over the door's
  # last screen: go below its 24 rows before listing the files.
  [ -t 1 ] && printf '\033[r\033[24;1H\n'
fi
stty sane 2>/dev/null || true

echo
echo "The session's files are in $bbs:"
for f in TRIBBS.SYS OVEND.LOG USED10.TXT USED25.TXT TRIBBS/DISPLAY/SUBS.BBS; do
  if [ -s "$f" ]; then
    echo "--- $f"
    tr -d '\r' <"$f" | tail -n 20
  fi
done
