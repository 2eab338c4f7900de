# shellcheck shell=sh
# The project's example values, which a release to be published must not
# hold: the names that packaging/package.txt and packaging/changelog come
# with, The evens developers and an identifier of the publisher Example, and
# any address or registry at a host that RFC 2606 keeps for examples, and
# no registry at all. Whatever else package.txt holds is the publisher's
# own. Sourced, with tools/lib/fields.sh, from the source root.
#   placeholders URL   with URL, the address of a release that is to be
#                      published, fails, naming each placeholder that the
#                      release would hold and what sets it; without,
#                      writes one line naming those that it keeps, if any
placeholders() (
    left=$(
        fields=packaging/package.txt
        for name in Publisher Package-Identifier Maintainer Homepage Registry; do
            field "$fields" "$name" >/dev/null || exit 1
        done
        top=$(sed -n '/^ -- /{p;q;}' packaging/changelog) || exit 1
        said() { printf "  %s, '%s': %s\n" "$1" "$(printf %s "$2" | tr '\n' ' ')" "$3"; }
        value=${EVENS_PUBLISHER:-$(field "$fields" Publisher)}
        [ "$value" != "The evens developers" ] ||
            said "the publisher" "$value" "set EVENS_PUBLISHER, or Publisher in $fields"
        value=${EVENS_PACKAGE_ID:-$(field "$fields" Package-Identifier)}
        case $(printf %s "$value" | tr '[:upper:]' '[:lower:]') in
        example.*) said "the package identifier" "$value" "set EVENS_PACKAGE_ID, or Package-Identifier in $fields" ;;
        esac
        value=${EVENS_MAINTAINER:-$(field "$fields" Maintainer)}
        ! example_person "$value" || said "the maintainer" "$value" "set EVENS_MAINTAINER, or Maintainer in $fields"
        value=$(field "$fields" Homepage)
        ! example_host "$(printf %s "$value" | sed 's|^[A-Za-z][A-Za-z0-9+.-]*://||; s|[/?#\\].*||; s|.*@||; s|:[0-9]*$||')" ||
            said "the homepage" "$value" "set Homepage in $fields"
        value=$(field "$fields" Registry)
        if [ -z "$value" ] || example_host "$(printf %s "$value" | sed 's|/.*||; s|:[0-9]*$||')"; then
            said "the registry" "$value" "set Registry in $fields"
        fi
        value=$(printf %s "$top" | sed 's/^ -- //; s/>  .*/>/')
        ! example_person "$value" ||
            said "the maintainer of the changelog's top entry" "$value" "name yourself on its last line, in packaging/changelog"
    ) || { echo "packaging/package.txt or packaging/changelog cannot be read" && return 1; }
    [ -n "$left" ] || return 0
    if [ -n "$1" ]; then
        echo "a release to be published at $1 must name its publisher, but these are still placeholders:"
        printf '%s\n' "$left"
        return 1
    fi
    echo "EVENS_RELEASE_URL is not set: the release keeps the placeholders of" \
        "$(printf '%s\n' "$left" | sed "s/^  //; s/, '.*//" | paste -s -d, - | sed 's/,/, /g')"
)

# example_person 'NAME <ADDRESS>': whether that is the project's own example
# of a maintainer, or the address is at an example host
example_person() {
    case $1 in
    "The evens developers <"*) return 0 ;;
    *@*) example_host "$(printf %s "$1" | sed 's/.*@//; s/[> ].*//')" ;;
    *) return 1 ;;
    esac
}

# example_host HOST: whether HOST, in any case and with or without its last
# dot, is one that RFC 2606 keeps for examples
example_host() {
    case $(printf %s "${1%.}" | tr '[:upper:]' '[:lower:]') in
    example.com | example.net | example.org | *.example.com | *.example.net | *.example.org | \
        *.example | *.invalid | *.localhost | *.test | example | invalid | localhost | test)
        return 0
        ;;
    esac
    return 1
}
