# shellcheck shell=sh
# The publisher's keys, which EVENS_SIGNING_KEY names by their fingerprints
# and doc/signing-keys.asc holds, as committed. Sourced by tools/release.sh,
# tools/root/make-release.sh and CI; each kind of signature is made and
# checked in its folder, packaging/signatures/HOW/:
#   published COMMIT DIR   imports into the new GNUPGHOME DIR the keys that
#                          the commit's doc/signing-keys.asc holds, and writes
#                          their fingerprints
#   usable FINGERPRINT     writes why GnuPG's keyring (GNUPGHOME as usual)
#                          cannot sign with the key, and fails, unless it has
#                          the key's secret part, an RSA one, and signs with it
# Each function runs in a subshell of its own, and sets no variable of its
# caller's.
published() (
    git show "$1:doc/signing-keys.asc" >"$2/keys.asc" 2>/dev/null || : >"$2/keys.asc"
    GNUPGHOME=$2 gpg --batch --quiet --import "$2/keys.asc" 2>/dev/null || :
    GNUPGHOME=$2 gpg --batch --with-colons --list-keys 2>/dev/null |
        awk -F: '$1 == "pub" { primary = 1 } $1 == "fpr" && primary { print $10; primary = 0 }'
)

usable() (
    if ! listing=$(gpg --batch --with-colons --list-secret-keys "$1" 2>/dev/null); then
        if gpg --batch --list-keys "$1" >/dev/null 2>&1; then
            echo "GnuPG's keyring has only the public part of the key $1: it cannot sign"
        else
            echo "GnuPG's keyring has no key $1, which EVENS_SIGNING_KEY names"
        fi
        return 1
    fi
    case $(echo "$listing" | awk -F: '$1 == "sec" { print $2; exit }') in
    e)
        echo "the key $1 expired on $(date -u -d "@$(echo "$listing" | awk -F: '$1 == "sec" { print $7; exit }')" +%F)"
        return 1
        ;;
    r) echo "the key $1 has been revoked" && return 1 ;;
    esac
    # The rpm of RHEL 8 and 9, among others, checks no EdDSA signatures.
    if [ "$(echo "$listing" | awk -F: '$1 == "sec" { print $4; exit }')" != 1 ]; then
        echo "the key $1 is no RSA key: the RPM packages' signatures must be RSA's, which every rpm checks"
        return 1
    fi
    if ! said=$(echo | gpg --quiet --local-user "$1" --detach-sign 2>&1 >/dev/null); then
        echo "the key $1 cannot sign: $(echo "$said" | tail -n 1)"
        return 1
    fi
)
