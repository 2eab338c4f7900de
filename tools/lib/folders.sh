# shellcheck shell=sh
# The folders that tools/release.sh and tools/verify.sh put a release in.
# Either replaces only a folder that holds a release and nothing else, so
# that neither ever deletes what it did not make. Sourced, from the source
# root, after tools/lib/targets.sh, fields.sh and layout.sh:
#   replaceable DIR   fails, saying why, unless DIR may take a release: it
#                     does not exist, is empty, or holds nothing but the
#                     files that the build record in it names and their
#                     signatures; and it is neither the source tree nor a
#                     folder above it, nor one that tools/publish.sh serves
#   replace DIR NEW   puts the release in NEW in DIR's place, once DIR is
#                     still replaceable; NEW is beside DIR
# The file by which tools/publish.sh marks the folder that it serves.
published_mark=.evens-published

replaceable() {
    case $PWD/ in
    "${1%/}"/*) echo "$1 holds the source tree, which a release must not replace" && return 1 ;;
    esac
    [ -e "$1" ] || return 0
    [ -d "$1" ] || { echo "$1 is not a folder" && return 1; }
    [ ! -e "$1/$published_mark" ] ||
        { echo "$1 is a folder that tools/publish.sh serves: make the release elsewhere, then publish it there" && return 1; }
    [ -n "$(ls -A "$1")" ] || return 0
    set -- "$1" "$(layout_pattern record)"
    set -- "$1" "$(cd "$1" && find . -maxdepth 1 -name "$2" | sed 's|^\./||')"
    case $2 in
    '') echo "$1 holds no release to replace, and is not empty" && return 1 ;;
    *"
"*) echo "$1 holds more than one build record" && return 1 ;;
    esac
    # What the record names, the record, and the signatures that a release of
    # its version may have, whatever its targets were.
    set -- "$1" "$1/$2" "$(
        echo "$2"
        field "$1/$2" Checksums-Sha256 | cut -d' ' -f3
        layout_signatures "$(field "$1/$2" Version)" "$(layout_has "$1/$2"),deb,rpm" | cut -d' ' -f1
    )"
    (cd "$1" && find . ! -type d | sed 's|^\./||') | while read -r file; do
        printf '%s\n' "$3" | grep -qxF "$file" ||
            { echo "$1 holds $file, which its release does not: only a folder that holds a release and nothing else is replaced" && return 1; }
    done
}

replace() {
    replaceable "$1" || return 1
    if [ -e "$1" ]; then
        set -- "$1" "$2" "$(mktemp -d "$1.old.XXXXXX")"
        mv "$1" "$3/" && mv "$2" "$1" && rm -rf "$3"
    else
        mv "$2" "$1"
    fi
}
