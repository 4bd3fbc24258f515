#!/bin/sh
# The man page formats without a warning: groff's, and mandoc's lint when
# mandoc is there.
set -eu
page="$1"
out="$(groff -man -ww -z "$page" 2>&1)"
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
if command -v mandoc >/dev/null 2>&1; then
  mandoc -T lint -W warning "$page"
fi
