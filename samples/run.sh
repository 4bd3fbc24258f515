#!/bin/sh
# Starts the door for node <n> from a Linux BBS host: ./run.sh <n> [more words of the command tail]
# The door runs in its own directory (its lists, OVEND.LOG and OVEND.SUB are there) with the
# configuration NODE<n>.CFG. A grant.sh beside it (grant-enigma.sh or grant-sbbs.sh copied or
# linked there) carries every grant into the host's user base.
cd "$(dirname "$0")" || exit 1
node=${1:-1}
[ $# -gt 0 ] && shift
if [ -z "$OVEND_GRANT_COMMAND" ] && [ -x grant.sh ]; then
    OVEND_GRANT_COMMAND="$PWD/grant.sh"
    export OVEND_GRANT_COMMAND
fi
exec ./ovend "NODE$node.CFG" "$@"
