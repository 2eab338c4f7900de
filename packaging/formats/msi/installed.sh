#!/bin/sh
# Writes what a Wine has in "Installed apps" under the DisplayName NAME: a
# line each, "VERSION PUBLISHER ADDRESS FOLDER". WINE... runs a command of
# that Wine's, as "sh cmake/wine.sh DIR" does.
# Usage: sh packaging/formats/msi/installed.sh NAME WINE...
set -eu
name=$1
shift
apps=$("$@" wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s)
printf '%s\n' "$apps" | tr -d '\r' |
    awk -v name="$name" '/^HKEY/ { if (n == name) print v, p, u, l; n = v = p = u = l = "" }
        $1 == "DisplayName" { n = $3 } $1 == "DisplayVersion" { v = $3 }
        $1 == "Publisher" { $1 = $2 = ""; p = substr($0, 3) } $1 == "URLInfoAbout" { u = $3 }
        $1 == "InstallLocation" { $1 = $2 = ""; l = substr($0, 3) }
        END { if (n == name) print v, p, u, l }'
