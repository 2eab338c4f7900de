#!/usr/bin/env bash
# A release with a key that cannot sign fails before it builds, says why,
# and leaves no release: a key that has expired, one whose secret part is
# not in the keyring, one that is not among the publisher's keys, and one
# that is not RSA; and for Windows, a certificate that is not there, one
# that is not committed, a key in a token that cannot sign (a wrong PIN),
# and a certificate that is not the key's, which the root finds before it
# builds anything; and a
# release to be published that holds an example value of the project's,
# in its environment, packaging/package.txt or its changelog: the
# maintainer, the publisher, the package identifier, the homepage or the
# registry. One signed for Windows without a time-stamp server says so in a
# line, and so does one to be published at an http address, which has no
# winget manifests. It works in a clone of its own, with keys of its own.
# Usage: bash .ci/signing-fails.sh
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
echo "== Signing keys that cannot sign"
git clone -q . "$work/src"
cd "$work/src"
export GNUPGHOME=$work/gnupg SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
expired=$(fingerprint expired --faked-system-time 20200101T000000!)
public=$(fingerprint public)
unknown=$(fingerprint unknown)
eddsa=$(algorithm=ed25519 fingerprint eddsa)
gpg --armor --export "$expired" "$public" "$eddsa" >>doc/signing-keys.asc
gpg --batch --yes --delete-secret-keys "$public"
commit "Throwaway keys of CI's that cannot sign"
signing_fails() { # signing_fails MESSAGE KEY: a release signed with KEY fails with MESSAGE
    fails_saying "$1" env EVENS_SIGNING_KEY="$2" sh tools/release.sh "$work/unreleased"
    [ ! -e "$work/unreleased" ] || fail "a failed release left $work/unreleased"
}
signing_fails "the key $expired expired on 2020-" "$expired"
signing_fails "has only the public part of the key $public" "$public"
signing_fails "the key $unknown is not one of the publisher's keys in doc/signing-keys.asc" "$unknown"
signing_fails "the key $eddsa is no RSA key" "$eddsa"

echo "== Keys that cannot sign for Windows, in a softhsm2 token"
# The certificates that the cases sign with are the publisher's, as
# committed: all but another authority's, which the first case signs with.
authority "$work/other"
authority "$work/authority"
for cert in signing ca; do
    openssl x509 -in "$work/authority/$cert.pem" -outform DER | sha256sum | cut -d' ' -f1 >>doc/authenticode-certificates.txt
done
commit "Throwaway certificates of CI's, as the publisher's"
module=$(find /usr/lib -name libsofthsm2.so -print -quit)
uri='pkcs11:token=evens;object=signing;type=private'
windows_fails() { # windows_fails MESSAGE CERT KEY [TIMESTAMP]: a release signed for Windows so fails with MESSAGE
    fails_saying "$1" env EVENS_AUTHENTICODE_CERT="$2" EVENS_AUTHENTICODE_KEY="$3" EVENS_PKCS11_MODULE="$module" \
        EVENS_TIMESTAMP_URL="${4-}" sh tools/release.sh --target "$(windows_target)" "$work/unreleased"
    lacks '^release: [a-z0-9-]*: tested' cat "$work/said"
    [ ! -e "$work/unreleased" ] || fail "a failed release left $work/unreleased"
}
stamp='^release: EVENS_TIMESTAMP_URL is not set: the signatures for Windows will have no time-stamp'
windows_fails "EVENS_AUTHENTICODE_CERT names no file: $work/none.pem" "$work/none.pem" "$uri;pin-value=1234"
windows_fails "the certificate of EVENS_AUTHENTICODE_CERT, $(openssl x509 -in "$work/other/chain.pem" -outform DER | sha256sum | cut -d' ' -f1), is not one of the publisher's" \
    "$work/other/chain.pem" "$uri;pin-value=1234"
# Signed for Windows without a time-stamp, it says so in a line.
windows_fails "the key of EVENS_AUTHENTICODE_KEY cannot sign" "$work/authority/chain.pem" "$uri;pin-value=9999"
[ "$(grep -c "$stamp" "$work/said")" = 1 ] || fail "a release signed for Windows without EVENS_TIMESTAMP_URL did not say so in a line"
windows_fails "the certificate of EVENS_AUTHENTICODE_CERT is not that of the key of EVENS_AUTHENTICODE_KEY" \
    "$work/authority/ca.pem" "$uri;pin-value=1234" http://127.0.0.1:9/
lacks "$stamp" cat "$work/said"

echo "== A release to be published with an example value of the project's, in the environment or committed"
base=$(git rev-parse HEAD)
# Each case: the variable, or the field of packaging/package.txt, or the
# changelog's top entry's maintainer, set to an example value, and what the
# release must say.
while IFS='|' read -r name value says; do
    git reset -q --hard "$base"
    setting=()
    case $name in
    EVENS_*) setting=("$name=$value") ;;
    changelog)
        value=$value awk '/^ -- / && !done { $0 = " -- " ENVIRON["value"] substr($0, index($0, ">  ") + 1); done = 1 } { print }' \
            packaging/changelog >"$work/changelog"
        cp "$work/changelog" packaging/changelog
        ;;
    *)
        name=$name value=$value awk 'index($0, ENVIRON["name"] ":") == 1 { $0 = ENVIRON["name"] ": " ENVIRON["value"] } { print }' \
            packaging/package.txt >"$work/package.txt"
        cp "$work/package.txt" packaging/package.txt
        ;;
    esac
    [ "$name" = "${name#EVENS_}" ] && commit "$name an example value"
    fails_saying "$says" env "${setting[@]}" EVENS_RELEASE_URL=https://evens.invalid/x sh tools/release.sh "$work/unreleased"
    lacks '^release: (making|in the Debian)' cat "$work/said"
    [ ! -e "$work/unreleased" ] || fail "a failed release left $work/unreleased"
done <<'END'
Maintainer|The evens developers <evens@example.org>|the maintainer, 'The evens developers <evens@example.org>': set EVENS_MAINTAINER
EVENS_MAINTAINER|Someone <someone@mail.example.com>|the maintainer, 'Someone <someone@mail.example.com>': set EVENS_MAINTAINER
EVENS_PUBLISHER|The evens developers|the publisher, 'The evens developers': set EVENS_PUBLISHER
Package-Identifier|Example.evens|the package identifier, 'Example.evens': set EVENS_PACKAGE_ID
Homepage|https://www.Example.org/evens|the homepage, 'https://www.Example.org/evens': set Homepage in packaging/package.txt
Registry|registry.example.org/evens|the registry, 'registry.example.org/evens': set Registry in packaging/package.txt
changelog|CI <ci@example.org>|the maintainer of the changelog's top entry, 'CI <ci@example.org>'
END
# One to be published at an http address says in a line that it has no
# winget manifests (and stops, at its example value).
fails_saying "the publisher, 'The evens developers': set EVENS_PUBLISHER" env EVENS_PUBLISHER="The evens developers" \
    EVENS_RELEASE_URL=http://evens.invalid/x sh tools/release.sh "$work/unreleased"
[ "$(grep -c '^release: EVENS_RELEASE_URL, http://evens.invalid/x, is no https address: the release has no winget manifests' \
    "$work/said")" = 1 ] || fail "a release to be published at an http address did not say in a line that it has no winget manifests"
git reset -q --hard "$base"
