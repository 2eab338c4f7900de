#!/usr/bin/env bash
# Verifies the signed release by making it again, unsigned, in a fresh
# Debian root, and checking its signatures: run as root, as the README runs
# it, from a clone that another user owns, keeping what it made in a folder
# that held an earlier release, which it replaces. Then shows, with what
# that made, that a record with one byte of one checksum changed fails and
# names that file.
# Usage: bash .ci/verify-release.sh RELEASE VERSION
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2
echo "== The release, verified by making it again"
name=$(release_file record "$version" "")
record=$release/$name
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
git clone -q . "$work/theirs"
chown -R evens-ci: "$work/theirs"
cp -r "$release" "$work/again"
SECONDS=0
env -u GIT_CONFIG_COUNT -u GIT_CONFIG_KEY_0 -u GIT_CONFIG_VALUE_0 \
    sh "$work/theirs/tools/verify.sh" --keep "$work/again" "$record"
echo "Verified in $SECONDS s."
# What it kept is what it made, unsigned: the earlier release is gone.
read -r -a targets <<<"$(field "$record" Build-Targets)"
layout_signatures "$version" "$(layout_has "$record")" "${targets[@]}" | while read -r signature _; do
    [ ! -e "$work/again/$signature" ] || fail "verify kept $signature of the release that it replaced"
done

cp -r "$release" "$work/changed"
changed=$(field "$record" Checksums-Sha256 | sed -n '1s/.* //p')
sed -i '/^Checksums-Sha256:/{n;s/^ 0/ 1/;t;s/^ ./ 0/;}' "$work/changed/$name"
differ "$record" "$work/changed/$name"
if sh tools/verify.sh --made "$work/again" "$work/changed/$name" >"$work/verify.log"; then
    cat "$work/verify.log"
    fail "verify passed a record with the checksum of $changed changed"
fi
cat "$work/verify.log"
grep -qx "$changed: DIFFERS" "$work/verify.log" || fail "verify did not name $changed as the one that differs"
echo "A changed checksum fails, naming $changed."
