#!/bin/sh
# ovend grant command for Synchronet: ovend_grant.js (in /sbbs/mods) sets the level and expiry.
SBBSCTRL=${SBBSCTRL:-/sbbs/ctrl}
export SBBSCTRL
exec "${SBBSEXEC:-/sbbs/exec}/jsexec" -c"$SBBSCTRL" ovend_grant.js "$@"
