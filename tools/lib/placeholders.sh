# shellcheck shell=sh
# The placeholders that packaging/package.txt holds until a publisher names
# themselves: its Publisher and Package-Identifier, which EVENS_PUBLISHER
# and EVENS_PACKAGE_ID replace, and a Homepage at an address that RFC 2606
# reserves for examples. Sourced, with tools/lib/fields.sh.
#   placeholders URL   with URL, the address of a release that is to be
#                      published, fails, naming each placeholder that it
#                      would hold and what sets it; without, writes one
#                      line naming those that it keeps, if any
placeholders() {
    placeholders_url=$1 placeholders_left=
    for placeholders_row in "Publisher EVENS_PUBLISHER the publisher" \
        "Package-Identifier EVENS_PACKAGE_ID the package identifier"; do
        # shellcheck disable=SC2086 # the row is words
        set -- $placeholders_row
        placeholders_value=$(field packaging/package.txt "$1") || { echo "packaging/package.txt cannot be read" && return 1; }
        if [ "$(eval "echo \"\${$2:-\$placeholders_value}\"")" = "$placeholders_value" ]; then
            placeholders_left="$placeholders_left
  ${placeholders_row#* * }, '$placeholders_value': set $2"
        fi
    done
    placeholders_value=$(field packaging/package.txt Homepage) || { echo "packaging/package.txt cannot be read" && return 1; }
    # The address's host, and whether it is one of RFC 2606's.
    case $(echo "$placeholders_value" | sed 's|^[a-z]*://||; s|[/:?#].*||' | tr '[:upper:]' '[:lower:]') in
    example.com | example.net | example.org | *.example.com | *.example.net | *.example.org | \
        *.example | *.invalid | *.localhost | *.test | example | invalid | localhost | test)
        placeholders_left="$placeholders_left
  the homepage, '$placeholders_value': set Homepage in packaging/package.txt"
        ;;
    esac
    [ -n "$placeholders_left" ] || return 0
    if [ -n "$placeholders_url" ]; then
        echo "a release to be published at $placeholders_url must name its publisher, but these are still placeholders:$placeholders_left"
        return 1
    fi
    echo "EVENS_RELEASE_URL is not set: the release keeps the placeholders of$(echo "$placeholders_left" |
        sed -n 's/^  \(.*\), .*: set .*/ \1/p' | paste -s -d, -)"
}
