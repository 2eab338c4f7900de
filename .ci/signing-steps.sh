#!/usr/bin/env bash
# The guide's signing steps, run as typed, in their order, in a clone, with
# a GnuPG home of their own whose keys have no passphrase, so that nothing
# asks for one: a key made and committed, a second key made beside it,
# and the first retired. The block that makes and publishes
# a release is left out: the rotation in .ci/apt-and-dnf.sh makes and
# publishes its releases with the same commands. Then each commit must be
# signed by the key that the guide says, and doc/signing-keys.asc hold the
# keys it says.
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
# shellcheck source=tools/lib/signing.sh
. tools/lib/signing.sh
blocks=$work/blocks
mkdir "$blocks"
awk -v dir="$blocks" '/^### Signing$/ { inside = 1; next } /^##/ { inside = 0 }
    inside && /^ *```sh$/ { n++; code = 1; next } inside && /^ *```$/ { code = 0; next }
    code { sub(/^  /, ""); print > (dir "/" sprintf("%02d", n)) }' HACKING.md
[ -n "$(ls "$blocks")" ] || fail "HACKING.md's signing steps have no commands"
git clone -q . "$work/guide"
export GNUPGHOME=$work/guide-gnupg
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
printf '%s\n' batch 'pinentry-mode loopback' 'passphrase-file /dev/null' >"$GNUPGHOME/gpg.conf"
{
    echo 'set -euo pipefail'
    for block in "$blocks"/*; do
        if grep -q 'tools/release\.sh' "$block"; then continue; fi
        echo "echo '== $(head -n 1 "$block" | tr -d "'")'"
        cat "$block"
    done
    # What the steps leave, for the checks below.
    # shellcheck disable=SC2016 # the steps' variables
    echo 'echo "$key $new" >"$1"'
} >"$work/steps.sh"
(
    cd "$work/guide"
    git config user.name CI
    git config user.email ci@example.org
    # As before a publisher's first key: CI's own is left out.
    sed -i '/^-----BEGIN PGP/,$d' doc/signing-keys.asc
    git commit -q -m "No key yet" doc/signing-keys.asc || :
    bash "$work/steps.sh" "$work/keys" </dev/null
)
read -r key new <"$work/keys"
[ "$key" != "$new" ] || fail "the second key is the first one"
cd "$work/guide"
signers=$(git log --format='%GF %s' "$(git rev-parse HEAD~3)..HEAD")
echo "$signers"
expected=$(printf '%s\n' "$new The publisher's old key, retired" "$key The publisher's new key" \
    "$key The publisher's key")
[ "$signers" = "$expected" ] || fail "the commits are not signed as the guide says"
mkdir -m 700 "$work/published"
[ "$(published HEAD "$work/published")" = "$new" ] || fail "doc/signing-keys.asc does not hold the new key alone"
mkdir -m 700 "$work/both"
published HEAD~1 "$work/both" | sort >"$work/both.list"
printf '%s\n' "$key" "$new" | sort | cmp - "$work/both.list"
