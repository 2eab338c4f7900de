#!/bin/sh
# Checks what the program needs at start, from the report of `objdump -p`:
# each shared library it names must match ALLOWED, an extended regular
# expression, ignoring case; each PATTERN must match a line of the report, and
# each !PATTERN no line.
#
# usage: linkage.sh OBJDUMP PROGRAM ALLOWED [PATTERN | !PATTERN...]
set -u

objdump=$1 program=$2 allowed=$3
shift 3
report=$("$objdump" -p "$program") || exit 1
fail=0
others=$(printf '%s\n' "$report" |
    sed -nE 's/^[[:space:]]*(NEEDED|DLL Name:)[[:space:]]+//p' |
    grep -Eivx "$allowed")
if [ -n "$others" ]; then
    echo "links libraries beyond the C runtime:"
    printf '%s\n' "$others"
    fail=1
fi
for pattern in "$@"; do
    case $pattern in
    !*)
        if printf '%s\n' "$report" | grep -E "${pattern#!}"; then
            echo "a line of the report of $objdump -p matches: ${pattern#!}"
            fail=1
        fi
        ;;
    *)
        if ! printf '%s\n' "$report" | grep -Eq "$pattern"; then
            echo "no line of the report of $objdump -p matches: $pattern"
            fail=1
        fi
        ;;
    esac
done
exit $fail
