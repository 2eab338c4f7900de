# What tools/release.sh signs with, sourced by it: the publisher's keys,
# which EVENS_SIGNING_KEY names by their fingerprints and doc/signing-keys.asc
# holds, as committed.
#   published COMMIT DIR  imports into GNUPGHOME DIR the keys that the commit's
#                         doc/signing-keys.asc holds; writes their fingerprints
#   usable FINGERPRINT    fails, saying why, unless GnuPG's keyring (GNUPGHOME
#                         as usual) holds the key's secret part, and it signs
#   sign HOW FILE OUT     signs FILE with every key into OUT: HOW is
#                         --detach-sign or --clearsign
published() {
    git show "$1:doc/signing-keys.asc" >"$2/keys.asc" 2>/dev/null || : >"$2/keys.asc"
    GNUPGHOME=$2 gpg --batch --quiet --import "$2/keys.asc" 2>/dev/null || :
    GNUPGHOME=$2 gpg --batch --with-colons --list-keys 2>/dev/null |
        awk -F: '$1 == "pub" { primary = 1 } $1 == "fpr" && primary { print $10; primary = 0 }'
}

usable() {
    if ! gpg --batch --with-colons --list-secret-keys "$1" >"$scratch/key" 2>/dev/null; then
        gpg --batch --list-keys "$1" >/dev/null 2>&1 ||
            fail "GnuPG's keyring has no key $1, which EVENS_SIGNING_KEY names"
        fail "GnuPG's keyring has only the public part of the key $1: it cannot sign"
    fi
    case $(awk -F: '$1 == "sec" { print $2; exit }' "$scratch/key") in
    e) fail "the key $1 expired on $(date -u -d "@$(awk -F: '$1 == "sec" { print $7; exit }' "$scratch/key")" +%F)" ;;
    r) fail "the key $1 has been revoked" ;;
    esac
    echo | gpg --quiet --local-user "$1" --detach-sign >/dev/null 2>"$scratch/key" ||
        fail "the key $1 cannot sign: $(tail -n 1 "$scratch/key")"
}

sign() {
    how=$1 file=$2 output=$3
    set --
    for key in $keys; do set -- "$@" --local-user "$key"; done
    gpg --quiet --yes --armor "$@" --output "$output" "$how" "$file" || fail "signing $file failed"
}
