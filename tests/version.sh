#!/bin/sh
# Checks the program's version resource, which Windows shows in the file's
# Properties: each KEY must be there and hold VALUE.
#
# usage: version.sh PROGRAM KEY VALUE [KEY VALUE...]
set -u

program=$1
shift
# The resource holds each key and then its value, in UTF-16.
text=$(strings -e l "$program") || exit 1
fail=0
while [ $# -ge 2 ]; do
    value=$(printf '%s\n' "$text" | sed -n "/^$1\$/{n;p;q;}")
    if [ "$value" != "$2" ]; then
        echo "$1 is \"$value\", expected \"$2\""
        fail=1
    fi
    shift 2
done
exit $fail
