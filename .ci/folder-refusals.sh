#!/usr/bin/env bash
# tools/release.sh and tools/verify.sh --keep put a release only where no
# other file is: each refuses, before it builds, a folder that holds a file
# of the user's, the source tree, the folder above it, / and the folder
# that tools/publish.sh serves, says which and why, and deletes nothing;
# tools/publish.sh refuses a folder of the user's. That a folder of an earlier release is replaced,
# .ci/reproducible.sh and .ci/verify-release.sh show.
# Usage: bash .ci/folder-refusals.sh RECORD
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
record=$1 source=$PWD
echo "== Folders that a release must not replace"
mkdir "$work/mine"
echo "a file of the user's" >"$work/mine/notes.txt"
cp "$record" "$work/mine/"
# refuses DIR MESSAGE COMMAND...: COMMAND fails with MESSAGE, and leaves
# what DIR and the source tree hold
refuses() {
    local before
    before=$(ls -A "$1" && git -C "$source" status --porcelain)
    if "${@:3}" >"$work/refused.log" 2>&1; then
        cat "$work/refused.log"
        fail "${*:3} put a release in $1"
    fi
    grep -F "$2" "$work/refused.log" || { cat "$work/refused.log" && exit 1; }
    [ "$(ls -A "$1" && git -C "$source" status --porcelain)" = "$before" ] || fail "${*:3} changed $1"
}
host=$(host_target)
mine="$work/mine holds notes.txt, which its release does not"
refuses "$work/mine" "$mine" sh tools/release.sh --target "$host" "$work/mine"
refuses "$work/mine" "$mine" sh tools/verify.sh --keep "$work/mine" "$record"
[ "$(cat "$work/mine/notes.txt")" = "a file of the user's" ]
for dir in "$PWD" "$(dirname "$PWD")" /; do
    refuses "$dir" "$dir holds the source tree" sh tools/release.sh --target "$host" "$dir"
    refuses "$dir" "$dir holds the source tree" sh tools/verify.sh --keep "$dir" "$record"
done
(cd "$work/mine" && refuses . "$mine" sh "$source/tools/release.sh" --target "$host" .)
refuses "$PWD" "$PWD holds the source tree" sh tools/release.sh --target "$host" .
# The folder that tools/publish.sh serves takes no release, and it
# publishes into no folder of the user's.
mkdir "$work/served"
: >"$work/served/.evens-published"
refuses "$work/served" "$work/served is a folder that tools/publish.sh serves" \
    sh tools/release.sh --target "$host" "$work/served"
refuses "$work/mine" "$work/mine is not empty, and holds no release that this tool published" \
    sh tools/publish.sh "$(dirname "$record")" "$work/mine"
