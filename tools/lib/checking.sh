# shellcheck shell=sh
# What every check of packaging/formats has, sourced from the source root
# by its check with the check's arguments, RELEASE FILES VERSION COMMIT
# EPOCH URL, which tools/check-release.sh gives it:
#   release, version, commit, epoch, url   the arguments
#   files                 FILES' lines, as layout_files wrote them
#   fields                packaging/package.txt
#   work                  a folder of the check's own, which goes when the
#                         check ends
#   fail NAME MESSAGE     says what is wrong with the file NAME, and exits
#   each PACKER           writes the names of PACKER's files, one a line
#   same NAME WHAT COMMAND...
#                         what COMMAND writes is standard input, or the
#                         check fails, naming the file and WHAT, with the
#                         difference
#   entries               the entries of the tar on standard input, one a
#                         line: mode, owner, date and name
#   expect                "MODE NAME" lines on standard input, as entries
#                         writes them, owned by 0:0 and dated EPOCH
#   page NAME PAGE        mandoc lints PAGE, NAME's manual page, and finds
#                         nothing to warn of
#   readme NAME README    README, the one that NAME holds, is the source's,
#                         where the release has no address; else it keeps
#                         no <address>, <registry> or <version>, and names
#                         the address, the registry and the version
[ $# = 6 ] || { echo "usage: sh packaging/formats/NAME/check RELEASE FILES VERSION COMMIT EPOCH URL" >&2 && exit 2; }
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
export LC_ALL=C
# shellcheck disable=SC2034 # the checks read what they need
release=$1 version=$3 commit=$4 epoch=$5 url=$6 fields=packaging/package.txt
files=$(cat "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { printf 'check: %s: %s\n' "$1" "$2" >&2 && exit 1; }

each() {
    layout_get "$files" name packer="$1"
}

same() {
    _name=$1 _what=$2
    shift 2
    cat >"$work/wanted"
    "$@" >"$work/found" || fail "$_name" "$_what cannot be read"
    diff "$work/wanted" "$work/found" >&2 || fail "$_name" "$_what: not as wanted (<), but as found (>)"
}

entries() {
    TZ=UTC0 tar -tv --numeric-owner --full-time | awk '{ print $1, $2, $4, $5, $6 }'
}

expect() {
    awk -v date="$(TZ=UTC0 date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" '{ print $1, "0/0", date, $2 }'
}

page() {
    if ! _lint=$(mandoc -T lint -W warning "$2" 2>&1) || [ -n "$_lint" ]; then
        fail "$1" "mandoc warns of its manual page: $_lint"
    fi
}

readme() {
    if [ -z "$url" ]; then
        cmp -s README.md "$2" || fail "$1" "its README.md is not the source's, though the release has no address"
        return 0
    fi
    ! grep -n -e '<address>' -e '<registry>' -e '<version>' "$2" >&2 ||
        fail "$1" "its README.md keeps the placeholders above, which the release's address, registry and version fill in"
    for _value in "$url/" "$(field "$fields" Registry)" "$version"; do
        grep -qF -- "$_value" "$2" || fail "$1" "its README.md does not name $_value"
    done
}
