#!/usr/bin/env bash
# Today's tools verify what older tools made. A release of the host's target
# is made with the tools of the first commit of the record's current format,
# which .ci/format-commit names (it moves only with a new format), from a
# git worktree at that commit, in the root that CI kept (ROOT, its tarball),
# and this commit's tools/verify.sh makes it again and finds that it
# matches. A record's format, once published, never changes, so that every
# release can still be verified years later.
# Usage: bash .ci/older-release.sh ROOT
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
root=$1
older=$(cat .ci/format-commit)
echo "== A release made by the tools of $older, the first commit of the record's format"
git worktree add -q --detach "$work/older" "$older"
# A cache of its own, which holds the root that CI kept: the older tools
# may keep no other root than their own.
mkdir -p "$work/cache/evens"
ln "$root" "$work/cache/evens/"
# The host's target by this commit's table, which the older one may not read.
host=$(host_target)
(cd "$work/older" && env -u SOURCE_DATE_EPOCH -u EVENS_SIGNING_KEY XDG_CACHE_HOME="$work/cache" \
    sh tools/release.sh --target "$host" "$work/release") >"$work/release.log" 2>&1 ||
    { tail -n 40 "$work/release.log" && fail "the release of $older failed"; }
grep -q "^release: in the Debian trixie root kept as " "$work/release.log" ||
    echo "note: the tools of $older made a root of their own: their packages are not this commit's"
record=$(echo "$work"/release/evens-*.build-record)
newest="evens build record $(layout_format)"
[ "$(field "$record" Format)" = "$newest" ] ||
    fail "$older makes records of $(field "$record" Format), not of $newest: .ci/format-commit is not the first commit of this format"
echo "== It is verified by this commit's tools"
sh tools/verify.sh --unsigned "$record" | tee "$work/verified.log"
tail -n 1 "$work/verified.log" | grep -q " matches: .*; unsigned: anyone could have made it$" ||
    fail "this commit's tools did not find that the release of $older matches"
git worktree remove --force "$work/older"
