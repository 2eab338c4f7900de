# shellcheck shell=sh
# good STATUS SAID KEY...: writes why gpgv, which wrote STATUS on its status
# descriptor and SAID (a file) on its standard error, found no good
# signature by every KEY, and fails; or writes nothing. Sourced by the
# OpenPGP kinds' check.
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
}
