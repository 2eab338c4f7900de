#!/bin/sh
# Checks the shared libraries that the program loads at start: each must match
# ALLOWED, an extended regular expression, ignoring case. Any further PATTERN
# must match a line of the report of `objdump -p`.
#
# usage: linkage.sh OBJDUMP PROGRAM ALLOWED [PATTERN...]
set -u

objdump=$1 program=$2 allowed=$3
shift 3
report=$("$objdump" -p "$program") || exit 1
libs=$(printf '%s\n' "$report" |
    sed -nE 's/^[[:space:]]*(NEEDED|DLL Name:)[[:space:]]+//p')

if [ -z "$libs" ]; then
    echo "no shared libraries found in the report of $objdump -p:"
    printf '%s\n' "$report"
    exit 1
fi
fail=0
others=$(printf '%s\n' "$libs" | grep -Eivx "$allowed")
if [ -n "$others" ]; then
    echo "links libraries beyond the C runtime:"
    printf '%s\n' "$others"
    fail=1
fi
for pattern in "$@"; do
    if ! printf '%s\n' "$report" | grep -Eq "$pattern"; then
        echo "no line of the report of $objdump -p matches: $pattern"
        fail=1
    fi
done
exit $fail
