# A release with a key that cannot sign fails before it builds, says why,
# and leaves no release: a key that has expired, one whose secret part is
# not in the keyring, and one that is not among the publisher's keys.
echo "== Signing keys that cannot sign"
expired=$(fingerprint expired --faked-system-time 20200101T000000!)
public=$(fingerprint public)
unknown=$(fingerprint unknown)
gpg --armor --export "$expired" "$public" >>doc/signing-keys.asc
gpg --batch --yes --delete-secret-keys "$public"
commit "Throwaway keys of CI's that cannot sign"
fails() { # fails MESSAGE KEY: a release signed with KEY fails with MESSAGE
    if EVENS_SIGNING_KEY=$2 sh tools/release.sh "$work/unreleased" >"$work/release.log" 2>&1; then
        cat "$work/release.log" && echo "a release with the key $2 was made" >&2 && exit 1
    fi
    grep -F "$1" "$work/release.log" || { cat "$work/release.log" && exit 1; }
    [ ! -e "$work/unreleased" ] || { echo "a failed release left $work/unreleased" >&2 && exit 1; }
}
fails "the key $expired expired on 2020-" "$expired"
fails "has only the public part of the key $public" "$public"
fails "the key $unknown is not one of the publisher's keys in doc/signing-keys.asc" "$unknown"
git reset -q --hard HEAD^
