#!/usr/bin/env bash
# Builds the door and starts a session on the sample BBS in demo/, in this
# terminal. The BBS is copied to a scratch folder first, so demo/ stays as
# it is and each run starts afresh; the folder is removed at the end.
#
#   scripts/demo.sh            the sysop calls in (menu entries I and V too)
#   scripts/demo.sh --caller   an ordinary caller, Dana Whitfield (record 2)
#   scripts/demo.sh --local    a LOCAL session at the sysop's console
#   ... --keep                 keeps the scratch folder and says where it is
#
# The terminal is the caller's line (FOSSIL mode over standard I/O, as Linux
# BBS packages run native doors). To watch the sysop's screen as well, start
# it with OVEND_CONSOLE set to another terminal, e.g. OVEND_CONSOLE=/dev/pts/3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="" keep=""
for word in "$@"; do
  case "$word" in
    --caller|--local) mode="$word" ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--caller|--local] [--keep]" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh"
echo "Building the door (build/ovend); the first build takes a minute..."
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$root/build" --target ovend -j"$(nproc)" >/dev/null

bbs="$(mktemp -d "${TMPDIR:-/tmp}/ovend-demo.XXXXXX")"
cp -R "$root/demo/." "$bbs/"
rm -f "$bbs/.gitattributes"
config=OVEND.CFG
if [ "$mode" = "--caller" ]; then
  # TRIBBS.SYS line 1 is the user record (1 is the sysop), line 2 the name,
  # line 4 the security level, line 8 the phone number.
  awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") }
       NR == 1 { $0 = "2" } NR == 2 { $0 = "Dana Whitfield" } NR == 4 { $0 = "10" }
       NR == 8 { $0 = "555-0142" } { print }' "$root/demo/TRIBBS.SYS" >"$bbs/TRIBBS.SYS"
elif [ "$mode" = "--local" ]; then
  # A LOCAL session has no caller record in the BBS's user file: its
  # configuration names no user file (line 12 NONE), so a subscription is
  # kept in the door's ledger OVEND.SUB.
  awk 'BEGIN { ORS = "\r\n" } { sub(/\r$/, "") } NR == 12 { $0 = "NONE" } { print }' \
    "$root/demo/OVEND.CFG" >"$bbs/LOCAL.CFG"
  config=LOCAL.CFG
fi
# The files as they were, to show what the session changed.
before="$(mktemp -d "${TMPDIR:-/tmp}/ovend-demo-before.XXXXXX")"
trap 'rm -rf "$before"; [ -n "$keep" ] || rm -rf "$bbs"' EXIT
cp -R "$bbs/." "$before/"

cat <<TEXT
Sample BBS "Ombral Point BBS" in a scratch folder${keep:+ ($bbs)}
  \$10.00 codes: 1234567 2345678 3456789
  \$25.00 codes: 2525001 2525002 2525003
TEXT
if [ -z "$mode" ]; then
  echo "  (I) imports GENSID.10 (7000001 to 7000003), (V) shows OVEND.LOG."
fi
echo "Press Enter to call in."
read -r _

cd "$bbs"
if [ "$mode" = "--local" ]; then
  "$root/build/ovend" "$config" LOCAL || true
  # The sysop's screen is 25 rows: go below it before listing the files.
  [ -t 1 ] && printf '\033[25;1H\n'
else
  # The door lays its screens out for an 80 by 24 caller: text on rows 1 to
  # 23, scrolling from row 24. A taller window scrolls the same way inside a
  # 24-row scrolling region.
  [ -t 1 ] && printf '\033[1;24r\033[2J\033[H'
  "$root/build/ovend" "$config" /FD || true
  # Resetting the scrolling region puts the cursor home, over the door's
  # last screen: go below its 24 rows before listing the files.
  [ -t 1 ] && printf '\033[r\033[24;1H\n'
fi
stty sane 2>/dev/null || true

echo
echo "What the session changed:"
changed=0
while IFS= read -r -d '' path; do
  f="${path#./}"
  if [ ! -e "$before/$f" ]; then
    echo "--- $f (new)"
  elif ! cmp -s "$before/$f" "$f"; then
    echo "--- $f (changed)"
  else
    continue
  fi
  changed=1
  if grep -Iq . "$f" 2>/dev/null || [ ! -s "$f" ]; then
    # A text file: the lines it gained or lost (the last 20).
    diff <(tr -d '\r' <"$before/$f" 2>/dev/null || true) <(tr -d '\r' <"$f") |
      grep '^[<>]' | sed 's/^>/  +/; s/^</  -/' | tail -n 20 || true
  else
    # A binary file (the user file): where it changed, and the new bytes
    # there as text.
    range="$(cmp -l "$before/$f" "$f" 2>/dev/null |
      awk 'NR == 1 { first = $1 } { last = $1 } END { if (NR) print first - 1, last - first + 1 }')"
    if [ -n "$range" ]; then
      set -- $range
      printf '  bytes %d to %d (record %d): ' "$1" "$(($1 + $2 - 1))" "$(($1 / 1024 + 1))"
      dd if="$f" bs=1 skip="$1" count="$2" 2>/dev/null | tr -c '[:print:]' '.'
      echo
    fi
  fi
done < <(cd "$bbs" && find . -type f -print0 | sort -z)
while IFS= read -r -d '' path; do
  f="${path#./}"
  [ -e "$bbs/$f" ] || { echo "--- $f (removed)"; changed=1; }
done < <(cd "$before" && find . -type f -print0 | sort -z)
[ "$changed" = 1 ] || echo "  nothing"
if [ -n "$keep" ]; then echo "The files are kept in $bbs."; fi
