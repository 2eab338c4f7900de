#!/bin/sh
# Writes the system PATH of a Wine. With --mend, it first takes out of it
# the ";" that Wine's msiexec leaves where it removed an entry that it had
# appended: it removes an entry and the ";" after it, and so, of the last
# entry, leaves the ";" before it (dlls/msi/action.c,
# ITERATE_RemoveEnvironmentString), where Windows Installer removes both.
# Wine's cmd takes an empty entry for the end of PATH, and finds nothing
# after it. WINE... runs a command of that Wine's, as installed.sh's does.
# Usage: sh packaging/formats/msi/path.sh [--mend] WINE...
set -eu
key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
mend=
[ "$1" != --mend ] || { mend=yes && shift; }
path() {
    "$@" wine reg query "$key" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
value=$(path "$@")
if [ -n "$mend" ]; then
    case $value in
    *';') mended=${value%;} ;;
    *';;'*) mended="${value%%';;'*};${value#*';;'}" ;;
    *) mended=$value ;;
    esac
    if [ "$mended" != "$value" ]; then
        "$@" wine reg add "$key" /v PATH /t REG_EXPAND_SZ /d "$mended" /f >/dev/null
        value=$(path "$@")
    fi
fi
printf '%s\n' "$value"
