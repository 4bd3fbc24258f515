#!/bin/sh
# ovend grant command for ENiGMA½: a subscription puts the caller in the group "subscribers".
# $1 kind, $2 value, $3 record, $4 name, $5 level, $6 months, $7 expiry, $8 known/today, $9 bonus
ENIGMA=${ENIGMA:-/srv/enigma}
[ "$1" = subscription ] || exit 0
cd "$ENIGMA" || exit 1
exec node "$ENIGMA/oputil.js" user group -- "$4" +subscribers
