# shellcheck shell=sh
# The publisher's keys, which EVENS_SIGNING_KEY names by their fingerprints
# and doc/signing-keys.asc holds, as committed. Sourced by tools/release.sh
# and tools/verify.sh:
#   published COMMIT DIR   imports into the new GNUPGHOME DIR the keys that
#                          the commit's doc/signing-keys.asc holds, and writes
#                          their fingerprints
#   usable FINGERPRINT     writes why GnuPG's keyring (GNUPGHOME as usual)
#                          cannot sign with the key, and fails, unless it has
#                          the key's secret part, an RSA one, and signs with it
#   sign HOW FILE OUT KEY...  signs FILE with every KEY into OUT, as HOW says:
#                          detached or clear (packaging/layout.txt); rpm
#                          signs the package FILE itself, with the first KEY
#   check HOW SIGNATURE FILE KEYRING KEY...  writes why SIGNATURE is not a
#                          good one of FILE by every KEY of KEYRING (by the
#                          first, for rpm), and fails; or writes nothing
#   graft SIGNED FILE      puts the signature of the RPM package SIGNED into
#                          FILE, the same package unsigned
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

sign() (
    how=$1 file=$2 output=$3
    shift 3
    keys=$*
    set --
    for key in $keys; do set -- "$@" --local-user "$key"; done
    case $how in
    detached) set -- "$@" --detach-sign ;;
    clear) set -- "$@" --clearsign ;;
    rpm)
        # Also the older signature of header and payload, which is the one
        # that the rpm of Amazon Linux 2 checks the payload with.
        # rpmsign warns unless GPG_TTY names a terminal, which none needs.
        said=$(rpmsign --addsign --rpmv3 --define "_gpg_name ${keys%% *}" --define "_gpg_digest_algo sha256" \
            "$file" 2>&1) || { echo "$said" | grep -v GPG_TTY >&2 && return 1; }
        return
        ;;
    *) echo "no way to sign is known as $how" >&2 && return 1 ;;
    esac
    gpg --quiet --yes --armor "$@" --output "$output" "$file"
)

# An RPM package: a lead of 96 bytes, the signature header, padded to 8
# bytes, then the header, which holds the payload's digest, and the payload.
# A header is 16 bytes, then 16 for each entry, then its data; its entries
# name each tag, its type, and its data's offset and count.
number() ( # number FILE OFFSET COUNT: the COUNT bytes at OFFSET, big-endian
    _bytes=$(od -An -tu1 -j "$2" -N "$3" "$1") || return 1
    printf '%s\n' "$_bytes" | awk '{ for (i = 1; i <= NF; i++) n = n * 256 + $i } END { print n + 0 }'
)
header_end() ( # header_end FILE OFFSET: where the header at OFFSET ends
    _entries=$(number "$1" $(($2 + 8)) 4) && _size=$(number "$1" $(($2 + 12)) 4) || return 1
    echo $(($2 + 16 + 16 * _entries + _size))
)
signed_from() ( # signed_from FILE: where the signature header of FILE ends
    end=$(header_end "$1" 96) || return 1
    echo $(((end + 7) / 8 * 8))
)

graft() (
    from=$(signed_from "$1") && to=$(signed_from "$2") || return 1
    { { head -c "$from" "$1" && tail -c +$((to + 1)) "$2"; } >"$2.grafted" && mv "$2.grafted" "$2"; } ||
        { rm -f "$2.grafted" && return 1; }
)

# rpm_parts FILE DIR: the header's RSA signature (tag 268) of the package
# FILE, as DIR/signature, and the header that it signs, as DIR/header; fails
# unless the payload's SHA-256 is the one that the header holds (tag 5092)
rpm_parts() (
    entries=$(number "$1" 104 4) && start=$(signed_from "$1") || return 1
    i=0
    while [ "$i" -lt "$entries" ]; do
        at=$((112 + 16 * i))
        if [ "$(number "$1" "$at" 4)" = 268 ]; then
            tail -c +$((112 + 16 * entries + $(number "$1" $((at + 8)) 4) + 1)) "$1" |
                head -c "$(number "$1" $((at + 12)) 4)" >"$2/signature"
        fi
        i=$((i + 1))
    done
    end=$(header_end "$1" "$start") || return 1
    tail -c +$((start + 1)) "$1" | head -c $((end - start)) >"$2/header"
    [ -s "$2/signature" ] || return 1
    entries=$(number "$1" $((start + 8)) 4) || return 1
    i=0 digest=
    while [ "$i" -lt "$entries" ]; do
        at=$((start + 16 + 16 * i))
        if [ "$(number "$1" "$at" 4)" = 5092 ]; then
            digest=$(tail -c +$((start + 16 + 16 * entries + $(number "$1" $((at + 8)) 4) + 1)) "$1" | head -c 64)
        fi
        i=$((i + 1))
    done
    [ "$(tail -c +$((end + 1)) "$1" | sha256sum | cut -d' ' -f1)" = "$digest" ]
)

check() (
    how=$1 signature=$2 file=$3 keyring=$4
    shift 4
    # Every step is checked here: this runs in conditions, where set -e
    # does not reach.
    said=$(mktemp) || { echo "no temporary file can be made" && return 1; }
    case $how in
    detached) status=$(gpgv --status-fd 1 --keyring "$keyring" "$signature" "$file" 2>"$said") || : ;;
    clear)
        text=$(mktemp) || { rm -f "$said" && echo "no temporary file can be made" && return 1; }
        status=$(gpgv --status-fd 1 --keyring "$keyring" --output "$text" "$signature" 2>"$said") || :
        if ! cmp -s "$text" "$file" && echo "$status" | grep -q '^\[GNUPG:\] GOODSIG '; then
            rm -f "$text" "$said" && echo "it does not hold $file" && return 1
        fi
        rm -f "$text"
        ;;
    rpm)
        parts=$(mktemp -d) || { rm -f "$said" && echo "no temporary folder can be made" && return 1; }
        if ! rpm_parts "$file" "$parts"; then
            rm -rf "$parts" "$said" && echo "it has no RSA signature, or its payload is not the one that its header names"
            return 1
        fi
        status=$(gpgv --status-fd 1 --keyring "$keyring" "$parts/signature" "$parts/header" 2>"$said") || :
        rm -rf "$parts"
        set -- "$1"
        ;;
    *) rm -f "$said" && echo "no way to check is known as $how" && return 1 ;;
    esac
    if ! echo "$status" | grep -q '^\[GNUPG:\] GOODSIG '; then
        echo "no good signature: gpgv says $(sed -n '/Signature made\|using [A-Z]* key/d; s/^gpgv: *//p' "$said" |
            awk '{ printf "%s%s", (NR > 1 ? "; " : ""), $0 }')"
        rm -f "$said" && return 1
    fi
    rm -f "$said"
    for key; do
        echo "$status" | grep -q "^\[GNUPG:\] VALIDSIG .* $key\$" ||
            { echo "no good signature by $key" && return 1; }
    done
)

# Authenticode, with osslsigncode and openssl: EVENS_AUTHENTICODE_CERT names
# the certificate chain, the signer's first, and EVENS_AUTHENTICODE_KEY the
# key: a PKCS#11 URI, reached through p11-kit's client module, which
# P11_KIT_SERVER_ADDRESS leads to the token's server, or a key file.
#   authenticode_usable     writes why the key cannot sign, or the
#                           certificate is not the key's, and fails
#   authenticode_sign FILE  signs the program or installer FILE in place,
#                           counter-signed by EVENS_TIMESTAMP_URL if it is set
#   authenticode_graft SIGNED FILE  puts the signature of SIGNED into FILE,
#                           the same file unsigned
#   authenticode_check FILE FINGERPRINT  writes why FILE's signature is not
#                           a good one by the certificate whose SHA-256 is
#                           FINGERPRINT, and fails
authenticode_key() ( # the arguments by which openssl or osslsigncode ($1) reach the key
    case $EVENS_AUTHENTICODE_KEY in
    pkcs11:*)
        engine=$(find /usr/lib -path '*/engines-3/pkcs11.so' -print -quit)
        client=$(find /usr/lib -name p11-kit-client.so -print -quit)
        case $1 in
        openssl) echo "-engine pkcs11 -keyform engine" ;;
        *) echo "-pkcs11engine $engine -pkcs11module $client" ;;
        esac
        ;;
    esac
)

authenticode_usable() (
    dir=$(mktemp -d) || { echo "no temporary folder can be made" && return 1; }
    printf 'evens' >"$dir/data" || { rm -rf "$dir" && echo "no temporary file can be written" && return 1; }
    if ! openssl x509 -in "$EVENS_AUTHENTICODE_CERT" -noout -pubkey >"$dir/public.pem" 2>/dev/null; then
        rm -rf "$dir" && echo "EVENS_AUTHENTICODE_CERT, $EVENS_AUTHENTICODE_CERT, holds no certificate" && return 1
    fi
    # shellcheck disable=SC2046 # the arguments are words
    if ! said=$(PKCS11_MODULE_PATH=$(find /usr/lib -name p11-kit-client.so -print -quit) openssl pkeyutl -sign \
        $(authenticode_key openssl) -inkey "$EVENS_AUTHENTICODE_KEY" -in "$dir/data" -out "$dir/signature" 2>&1); then
        rm -rf "$dir" && echo "the key of EVENS_AUTHENTICODE_KEY cannot sign: $(echo "$said" | grep . | tail -n 1)" && return 1
    fi
    if ! openssl pkeyutl -verify -pubin -inkey "$dir/public.pem" -in "$dir/data" -sigfile "$dir/signature" >/dev/null 2>&1; then
        rm -rf "$dir" && echo "the certificate of EVENS_AUTHENTICODE_CERT is not that of the key of EVENS_AUTHENTICODE_KEY" && return 1
    fi
    rm -rf "$dir"
)

authenticode_sign() (
    # shellcheck disable=SC2046 # the arguments are words
    said=$(osslsigncode sign -h sha256 $(authenticode_key osslsigncode) -key "$EVENS_AUTHENTICODE_KEY" \
        -certs "$EVENS_AUTHENTICODE_CERT" -n evens ${EVENS_TIMESTAMP_URL:+-ts "$EVENS_TIMESTAMP_URL"} \
        -in "$1" -out "$1.signed" 2>&1) || { rm -f "$1.signed" && echo "$said" >&2 && return 1; }
    mv "$1.signed" "$1"
)

authenticode_graft() (
    # osslsigncode checks what it attaches, with the chain that the
    # signature holds: authenticode_check checks whose it is.
    if ! said=$(osslsigncode extract-signature -pem -in "$1" -out "$2.signature" 2>&1 &&
        chain "$2.signature" "$2.chain" &&
        osslsigncode attach-signature -sigin "$2.signature" -CAfile "$2.chain" -TSA-CAfile "$2.chain" \
            -in "$2" -out "$2.signed" 2>&1); then
        echo "$said" >&2
        rm -f "$2.signature" "$2.chain" "$2.signed"
        return 1
    fi
    mv "$2.signed" "$2" && rm "$2.signature" "$2.chain"
)

# chain SIGNATURE OUT: the certificates that the PEM SIGNATURE holds, and
# this system's authorities, for a chain that stops below its root
chain() (
    openssl pkcs7 -print_certs -in "$1" -out "$2" 2>/dev/null || return 1
    [ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$2"
)

authenticode_check() (
    dir=$(mktemp -d)
    if ! osslsigncode extract-signature -pem -in "$1" -out "$dir/signature.pem" >/dev/null 2>&1; then
        rm -rf "$dir" && echo "it has no Authenticode signature" && return 1
    fi
    # The chain that the signature holds is trusted: the signer's
    # certificate is the one that the record names, or none.
    chain "$dir/signature.pem" "$dir/chain.pem"
    if ! said=$(osslsigncode verify -in "$1" -CAfile "$dir/chain.pem" -require-leaf-hash "sha256:$2" \
        -ignore-timestamp 2>&1); then
        rm -rf "$dir"
        echo "no good signature by the certificate $2: $(echo "$said" | grep -i 'fail\|mismatch\|error' | head -n 1)"
        return 1
    fi
    rm -rf "$dir"
)
