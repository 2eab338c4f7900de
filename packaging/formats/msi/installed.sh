#!/bin/sh
# Writes what a Wine has in "Installed apps" under the DisplayName NAME: a
# line each, of these, joined by tabs: its version, publisher, address,
# help link, whether it offers no Modify (1, or nothing), folder, and the
# command that uninstalls it. WINE... runs a command of that Wine's, as
# "sh cmake/wine.sh DIR" does.
# Usage: sh packaging/formats/msi/installed.sh NAME WINE...
set -eu
name=$1
shift
apps=$("$@" wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s)
# Each value's line: its name, its type and its data, which may hold spaces.
printf '%s\n' "$apps" | tr -d '\r' | awk -v name="$name" '
    function entry() { if (v["DisplayName"] == name) print v["DisplayVersion"], v["Publisher"], v["URLInfoAbout"],
        v["HelpLink"], v["NoModify"] == "0x1" ? 1 : "", v["InstallLocation"], v["UninstallString"]; split("", v) }
    BEGIN { OFS = "\t" }
    /^HKEY/ { entry() }
    match($0, /^    [^ ]+    [^ ]+/) { data = substr($0, RLENGTH + 1); sub(/^    /, "", data); v[$1] = data }
    END { entry() }'
