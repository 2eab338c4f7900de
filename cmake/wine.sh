#!/bin/sh
# Runs a command of Wine's, or one under Wine, for a Wine of its own: it
# keeps its prefix and its server's files in DIR and adds no menu entries,
# so that it touches nothing outside DIR; and it is silenced, so that its
# diagnostics never pass for a program's output. Its server is found only
# with the same DIR. The toolchain runs the programs it builds this way, and
# CI its own Wines.
#
# usage: wine.sh DIR COMMAND...   e.g. wine.sh DIR wine program.exe
dir=$1
shift
exec env WINEPREFIX="$dir/wine" TMPDIR="$dir" \
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d WINEDEBUG=-all "$@"
