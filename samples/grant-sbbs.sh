#!/bin/sh
# ovend grant command for Synchronet: ovend_grant.js (in /sbbs/mods) sets the level, the expiry
# and the bonus minutes of the user record the door names, and answers "check" (ovend --check).
# jsexec hands every word after the module's name to the module: no name is read as an option.
SBBSCTRL=${SBBSCTRL:-/sbbs/ctrl}
export SBBSCTRL
exec "${SBBSEXEC:-/sbbs/exec}/jsexec" -c"$SBBSCTRL" ovend_grant.js "$@"
