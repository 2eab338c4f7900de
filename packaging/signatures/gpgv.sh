# shellcheck shell=sh
# What the OpenPGP kinds' verify share. Sourced.
#   keyring ARMORED OUT   writes into OUT the keys of the armored file
#                         ARMORED, as gpgv reads a keyring; fails, saying so,
#                         if it holds none
#   good STATUS SAID KEY...  writes why gpgv, which wrote STATUS on its status
#                         descriptor and SAID (a file) on its standard error,
#                         found no good signature by every KEY, and fails;
#                         or writes, for each KEY, the name of its user and
#                         KEY, "NAME <ADDRESS> (KEY)", a line each
keyring() {
    # The armour's lines of base64, between the blank line that ends its
    # headers and the checksum, "=" and four more.
    awk '/^-----BEGIN PGP PUBLIC KEY BLOCK-----/ { inside = 1; body = 0; next }
        /^-----END PGP PUBLIC KEY BLOCK-----/ { inside = 0; next }
        inside && !body { if ($0 ~ /^[ \t\r]*$/) body = 1; next }
        inside && !/^=/ { sub(/\r$/, ""); print }' "$1" | base64 -d >"$2" 2>/dev/null || :
    [ -s "$2" ] || { echo "$1 holds no OpenPGP keys" && return 1; }
}

good() {
    _status=$1 _said=$2
    shift 2
    if ! printf '%s\n' "$_status" | grep -q '^\[GNUPG:\] GOODSIG '; then
        echo "no good signature: gpgv says $(sed -n '/Signature made\|using [A-Z]* key/d; s/^gpgv: *//p' "$_said" |
            awk '{ printf "%s%s", (NR > 1 ? "; " : ""), $0 }')"
        return 1
    fi
    for _key; do
        printf '%s\n' "$_status" | grep -q "^\[GNUPG:\] VALIDSIG .* $_key\$" ||
            { echo "no good signature by $_key" && return 1; }
    done
    # Each good signature's user, from GOODSIG, by the primary key of the
    # VALIDSIG that follows it.
    printf '%s\n' "$_status" | awk -v keys="$*" '
        $1 == "[GNUPG:]" && $2 == "GOODSIG" { user = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", user) }
        $1 == "[GNUPG:]" && $2 == "VALIDSIG" { name[$NF] = user }
        END { n = split(keys, key, " "); for (i = 1; i <= n; i++) print name[key[i]] " (" key[i] ")" }'
}
