# shellcheck shell=sh
# The publisher's keys, which EVENS_SIGNING_KEY names by their fingerprints
# and doc/signing-keys.asc holds, as committed. Sourced by tools/release.sh
# and tools/verify.sh:
#   published COMMIT DIR   imports into the new GNUPGHOME DIR the keys that
#                          the commit's doc/signing-keys.asc holds, and writes
#                          their fingerprints
#   usable FINGERPRINT     writes why GnuPG's keyring (GNUPGHOME as usual)
#                          cannot sign with the key, and fails, unless it has
#                          the key's secret part and signs with it
#   sign HOW FILE OUT KEY...  signs FILE with every KEY into OUT, as HOW says:
#                          detached or clear (packaging/layout.txt)
#   check HOW SIGNATURE FILE KEYRING KEY...  writes why SIGNATURE is not a
#                          good one of FILE by every KEY of KEYRING, and
#                          fails; or writes nothing
published() {
    git show "$1:doc/signing-keys.asc" >"$2/keys.asc" 2>/dev/null || : >"$2/keys.asc"
    GNUPGHOME=$2 gpg --batch --quiet --import "$2/keys.asc" 2>/dev/null || :
    GNUPGHOME=$2 gpg --batch --with-colons --list-keys 2>/dev/null |
        awk -F: '$1 == "pub" { primary = 1 } $1 == "fpr" && primary { print $10; primary = 0 }'
}

usable() {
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
    if ! said=$(echo | gpg --quiet --local-user "$1" --detach-sign 2>&1 >/dev/null); then
        echo "the key $1 cannot sign: $(echo "$said" | tail -n 1)"
        return 1
    fi
}

sign() {
    how=$1 file=$2 output=$3
    shift 3
    keys=$*
    set --
    for key in $keys; do set -- "$@" --local-user "$key"; done
    case $how in
    detached) set -- "$@" --detach-sign ;;
    clear) set -- "$@" --clearsign ;;
    *) echo "no way to sign is known as $how" >&2 && return 1 ;;
    esac
    gpg --quiet --yes --armor "$@" --output "$output" "$file"
}

check() {
    how=$1 signature=$2 file=$3 keyring=$4
    shift 4
    case $how in
    detached) status=$(gpgv --status-fd 1 --keyring "$keyring" "$signature" "$file" 2>/dev/null) ;;
    clear)
        text=$(mktemp)
        status=$(gpgv --status-fd 1 --keyring "$keyring" --output "$text" "$signature" 2>/dev/null)
        cmp -s "$text" "$file" || { rm -f "$text" && echo "it does not hold $file" && return 1; }
        rm -f "$text"
        ;;
    *) echo "no way to check is known as $how" && return 1 ;;
    esac
    echo "$status" | grep -q '^\[GNUPG:\] GOODSIG ' || { echo "no good signature" && return 1; }
    for key; do
        echo "$status" | grep -q "^\[GNUPG:\] VALIDSIG .* $key\$" ||
            { echo "no good signature by $key" && return 1; }
    done
}
