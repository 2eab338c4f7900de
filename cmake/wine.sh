#!/bin/sh
# Runs a command of Wine's, or one under Wine, for a Wine of its own: it
# keeps its prefix in DIR and adds no menu entries, and it is silenced, so
# that its diagnostics never pass for a program's output. Its server is
# found only with the same DIR: Wine keeps the server's socket in a folder
# of the prefix's own, under /tmp/.wine-UID. Not under TMPDIR, which is
# unset: Debian 13's Wine 10 server dies with "free(): invalid pointer" when
# it is set. The toolchain runs the programs it builds this way, and
# CI its own Wines.
#
# usage: wine.sh DIR [VAR=VALUE...] COMMAND...   e.g. wine.sh DIR wine program.exe
#        wine.sh DIR --start WINE WINESERVER
#        wine.sh DIR --stop WINESERVER
# --start starts the server and makes the prefix. The server stays until
# --stop ends it and every program of it, or 5 minutes after its last
# program. Left to itself, it would end as soon as its last program has
# (Debian's wineserver runs it with -p0), and refuse a program that starts
# while it ends ("recvmsg: Connection reset by peer"). What they write goes
# nowhere: the server and the programs that wineboot starts outlive the
# command, and would hold open whatever reads its output.
dir=$1
shift
unset TMPDIR
export WINEPREFIX="$dir/wine" \
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d WINEDEBUG=-all
case $1 in
--start)
    "$3" -k 2>/dev/null
    "$3" -w && mkdir -p "$WINEPREFIX" && "$3" -p300 </dev/null >/dev/null 2>&1 &&
        exec "$2" wineboot --init </dev/null >/dev/null 2>&1
    ;;
--stop) "$2" -k 2>/dev/null; exec "$2" -w ;;
*) exec env "$@" ;;
esac
