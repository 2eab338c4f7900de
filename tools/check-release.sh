#!/bin/sh
# Checks each file of the release in DIR as the check of its folder of
# packaging/formats reads it (packaging/formats/PACKER/check: its entries,
# modes, owners, dates and fields, its manual page, lintian's or rpmlint's
# verdict, what it holds), for every kind of file of the release whose
# folder has a check, as CI does. The release is read as its build record
# names it (its version, commit, epoch, targets and address), and checked
# by this checkout's formats. It runs every check, says which, and fails
# naming those that failed; a record that does not fit its grammar it
# refuses with status 2, and a folder that holds a link or another thing
# that is no file, before anything runs.
# Usage: sh tools/check-release.sh DIR
set -eu
fail() { echo "check-release: $*" >&2; exit 1; }
here=$PWD
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/roots.sh
export LC_ALL=C

[ $# = 1 ] || fail "usage: sh tools/check-release.sh DIR"
{ dir=$(cd "$here" && realpath -e -- "$1" 2>/dev/null) && [ -d "$dir" ]; } || fail "$1 is no folder"
pattern=$(layout_pattern record)
# shellcheck disable=SC2086 # the pattern finds the record
set -- "$dir"/$pattern
{ [ $# = 1 ] && [ -f "$1" ]; } || fail "$dir holds no build record ($pattern), or several: it is no release's folder"
record=$1
said=$(record_check "$record") || { printf 'check-release: %s is not a sound build record:\n%s\n' "$record" "$said" >&2 && exit 2; }
# A release's folder holds files and folders alone: a check never reads
# through a link, or from a device or a pipe that would never end.
other=$(find "$dir" ! -type f ! -type d | head -n 1)
[ -z "$other" ] || fail "$other is no file of a release: a release's folder holds files and folders alone"
version=$(field "$record" Version) commit=$(field "$record" Commit) epoch=$(field "$record" Source-Date-Epoch)
url=$(field "$record" Release-URL) targets=$(field "$record" Build-Targets)
[ "$commit" = "$(git rev-parse -q --verify HEAD 2>/dev/null)" ] ||
    echo "check-release: the release is of the commit $commit, and these checks are this checkout's"

# The release's inputs, as the record names them, which some checks read in
# their environment, as the release's makes did.
while read -r variable field _; do
    case $variable in '#'* | '') continue ;; esac
    [ "$field" = - ] || export "$variable=$(field "$record" "$field")"
done <tools/lib/inputs.txt

files=$(mktemp) || fail "no temporary file can be made"
trap 'rm -f "$files"' EXIT
# shellcheck disable=SC2086 # the targets are words
layout_files "$version" "$(layout_has "$record")" $targets >"$files" || fail "the layout cannot list the release's files"
# The readers of the layout refuse a file with a checksum of its own whose
# folder has no check; the others, which CI's parts use as their clients
# do, are checked where their folder has one.
checked=$(layout_get "$(cat "$files")" packer packer!=- | sort -u | while read -r packer; do
    [ ! -f "packaging/formats/$packer/check" ] || echo "$packer"
done)
# shellcheck disable=SC2046 # the tools are words
said=$(host_tools $(for packer in $checked; do tools_of check "packaging/formats/$packer"; done)) || fail "$said"

failed=''
for packer in $checked; do
    echo "== The $packer files, as packaging/formats/$packer/check reads them"
    sh "packaging/formats/$packer/check" "$dir" "$files" "$version" "$commit" "$epoch" "$url" || failed="$failed, $packer"
done
[ -z "$failed" ] || fail "the checks of these failed, saying the above: ${failed#, }"
echo "check-release: $dir: the files of $(echo "$checked" | paste -s -d ' ' -) are as their checks want them"
