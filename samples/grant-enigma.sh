#!/bin/sh
# ovend grant command for ENiGMA½: a subscription puts the caller in the group "subscribers".
# $1 kind, $2 value, $3 record, $4 name, $5 level, $6 months, $7 expiry, $8 known/today,
# $9 bonus, ${10} title, ${11} alias; or "check <record> <name> <alias>" (ovend --check).
# The user is found by record (ENiGMA½'s user id), never by a name. ENiGMA½ keeps no expiry:
# remove an expired subscriber with  node oputil.js user group <record> ~subscribers
ENIGMA=${ENIGMA:-/srv/enigma}
case $1 in
    check) record=$2 ;;
    subscription) record=$3 ;;
    *) exit 0 ;;
esac
case $record in
    '' | *[!0-9]* | 0*)
        echo "not a user record: $record"
        exit 1 ;;
esac
cd "$ENIGMA" || exit 1
# oputil takes a number for a user name first: a user named "12" would be found for record 12.
info=$(node oputil.js user info "$record" 2>&1)
id=$(printf '%s\n' "$info" | sed -n 's/^ID *: *//p')
if [ "$id" != "$record" ]; then
    printf '%s\n' "$info"
    echo "user record $record: ENiGMA½ answers with user id ${id:-none}"
    exit 1
fi
[ "$1" = check ] && exit 0
exec node oputil.js user group "$record" +subscribers
