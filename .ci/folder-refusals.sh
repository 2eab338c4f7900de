#!/usr/bin/env bash
# tools/release.sh and tools/verify.sh --keep put a release only where no
# other file is: each refuses, before it builds, a folder that holds a file
# of the user's, the source tree, the folder above it, / and the folder
# that tools/publish.sh serves, a folder of the user's, empty, in a release
# folder, a folder inside a repository's .git, and one that cannot be
# replaced (a mount point, read-only or not), says which and why, and
# deletes nothing; tools/publish.sh refuses a folder of the user's, and a
# release folder that holds a link. A release that cannot be copied beside
# its folder, for want of space, leaves the folder as it was. That a folder
# of an earlier release is replaced, .ci/reproducible.sh and
# .ci/verify-release.sh show.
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
    fails_saying "$2" "${@:3}"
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

echo "== A folder of the user's in a release folder, one in .git, and mount points"
cp -r "$(dirname "$record")" "$work/with-folder"
mkdir "$work/with-folder/empty"
refuses "$work/with-folder" "holds empty, which its release does not" sh tools/release.sh --target "$host" "$work/with-folder"
refuses "$work/with-folder" "holds empty, which its release does not" sh tools/verify.sh --keep "$work/with-folder" "$record"
for dir in "$PWD/.git/release" "$PWD/.git"; do
    refuses "$PWD/.git" "is inside a git repository's own folder" sh tools/release.sh --target "$host" "$dir"
    refuses "$PWD/.git" "is inside a git repository's own folder" sh tools/verify.sh --keep "$dir" "$record"
done
mkdir "$work/mounted"
for options in ro rw; do
    mount -t tmpfs -o "$options,size=1m" tmpfs "$work/mounted"
    refuses "$work/mounted" "$work/mounted cannot be replaced" sh tools/release.sh --target "$host" "$work/mounted"
    refuses "$work/mounted" "$work/mounted cannot be replaced" sh tools/verify.sh --keep "$work/mounted" "$record"
    umount "$work/mounted"
done
cp -r "$(dirname "$record")" "$work/linked"
ln -s "$record" "$work/linked/notes.txt"
refuses "$work/linked" "holds notes.txt, which its release does not" sh tools/publish.sh "$work/linked" "$work/served"
rm "$work/linked/notes.txt" "$work/linked/$(release_file bom "$(field "$record" Version)" "")"
ln -s "$record" "$work/linked/$(release_file bom "$(field "$record" Version)" "")"
refuses "$work/linked" "holds links" sh tools/publish.sh "$work/linked" "$work/served"

echo "== A release that cannot be copied beside its folder, for want of space"
mkdir "$work/full" "$work/made"
mount -t tmpfs -o size=64k tmpfs "$work/full"
mkdir "$work/full/release"
head -c 128k /dev/zero >"$work/made/evens-0.build-record"
# shellcheck source=tools/lib/folders.sh
(. tools/lib/folders.sh && place "$work/full/release" "$work/made") >"$work/full.log" && fail "a release was put where it had no room"
listing=$(ls -A "$work/full")
umount "$work/full"
grep -F "$work/full/release is as it was" "$work/full.log" || { cat "$work/full.log" && fail "the failure did not say so"; }
[ "$listing" = release ] || fail "the full folder holds $listing"
