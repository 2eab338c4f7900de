# shellcheck shell=sh
# The folders that tools/release.sh and tools/verify.sh put a release in.
# Either replaces only a folder that holds a release and nothing else, so
# that neither ever deletes what it did not make. Sourced, from the source
# root, after tools/lib/targets.sh, fields.sh and layout.sh:
#   replaceable DIR   fails, saying why, unless DIR may take a release (with
#                     status 2 if it holds a record that is not sound): it
#                     does not exist, is empty, or holds nothing but the
#                     files that the sound build record in it names, their
#                     signatures and the folders that hold them; it is
#                     neither the source tree nor a folder above it, nor
#                     one that tools/publish.sh serves, nor inside a git
#                     repository's own folder; and it can be replaced: its
#                     folder can be written, and it is no mount point
#   holds_release DIR fails, saying why, unless DIR holds nothing but the
#                     files that the sound build record in it names, their
#                     signatures and the folders that hold them
#   replace DIR NEW   puts the release in NEW in DIR's place, once DIR is
#                     still replaceable; NEW is beside DIR. DIR is then the
#                     new release or, if that fails, as it was
#   place DIR FROM    puts a copy of the release in the folder FROM in DIR's
#                     place: first into a new folder beside DIR, which
#                     placing names meanwhile, for the caller to remove if
#                     it is stopped; then replace. DIR is then the new
#                     release or, if that fails, as it was; writes why
#   within DIR FILE   fails, saying why on standard error, unless DIR/FILE
#                     is inside DIR once every link in it is resolved
# The file by which tools/publish.sh marks the folder that it serves.
published_mark=.evens-published

replaceable() {
    case $PWD/ in
    "${1%/}"/*) echo "$1 holds the source tree, which a release must not replace" && return 1 ;;
    esac
    # DIR, or the nearest folder above it that is there.
    set -- "$1" "$1"
    while [ ! -d "$2" ]; do set -- "$1" "$(dirname "$2")"; done
    if [ "$(git -C "$2" rev-parse --is-inside-git-dir 2>/dev/null)" = true ]; then
        echo "$1 is inside a git repository's own folder, which a release must not change" && return 1
    fi
    if [ ! -e "$1" ] && [ ! -L "$1" ]; then
        [ -w "$2" ] || { echo "$1 cannot be made: $2 cannot be written" && return 1; }
        return 0
    fi
    if [ ! -d "$1" ] || [ -L "$1" ]; then echo "$1 is not a folder" && return 1; fi
    [ ! -e "$1/$published_mark" ] ||
        { echo "$1 is a folder that tools/publish.sh serves: make the release elsewhere, then publish it there" && return 1; }
    if [ ! -w "$(dirname "$1")" ] || [ ! -w "$1" ] || mountpoint -q "$1" 2>/dev/null; then
        echo "$1 cannot be replaced: it, or the folder that holds it, cannot be written, or it is a mount point" && return 1
    fi
    said=$(ls -A "$1") || { echo "$1 cannot be read: what it holds is not known" && return 1; }
    [ -n "$said" ] || return 0
    holds_release "$1"
}

holds_release() {
    if [ ! -d "$1" ] || [ -L "$1" ]; then echo "$1 is not a folder" && return 1; fi
    set -- "$1" "$(layout_pattern record)"
    set -- "$1" "$(cd "$1" && find . -maxdepth 1 -name "$2" | sed 's|^\./||')"
    case $2 in
    '') echo "$1 holds no release to replace, and is not empty" && return 1 ;;
    *"
"*) echo "$1 holds more than one build record" && return 1 ;;
    esac
    said=$(record_check "$1/$2") || { printf '%s\n' "$1/$2 is not a sound build record:" "$said" && return 2; }
    # What the record names, the record, and the signatures that a release of
    # its version may have, whatever its targets were; and their folders.
    set -- "$1" "$1/$2" "$(
        {
            echo "$2"
            field "$1/$2" Checksums-Sha256 | cut -d' ' -f3
            layout_get "$(layout_signatures "$(field "$1/$2" Version)" "$(layout_has "$1/$2"),deb,rpm")" file
        } | awk '{ print; while (sub(/\/[^\/]*$/, "")) print }' | sort -u
    )"
    # Names are compared as lines: one that holds a line end is none of them.
    said=$(cd "$1" && find . -mindepth 1 ! -path '*
*') || { echo "$1 cannot be read through: what it holds is not known" && return 1; }
    printf '%s\n' "$said" | sed 's|^\./||' | while read -r file; do
        printf '%s\n' "$3" | grep -qxF -- "$file" ||
            { echo "$1 holds $file, which its release does not: only a folder that holds a release and nothing else is replaced" && return 1; }
    done || return 1
    (cd "$1" && find . -path '*
*' -print -quit) | grep -q . && { echo "$1 holds a name with a line end in it, which no release has" && return 1; }
    return 0
}

replace() {
    replaceable "$1" || return 1
    if [ -e "$1" ]; then
        set -- "$1" "$2" "$(mktemp -d "$1.old.XXXXXX")" || { echo "no folder can be made beside $1" && return 1; }
        mv "$1" "$3/" 2>/dev/null || { rmdir "$3"; echo "$1 could not be moved aside: it is as it was" && return 1; }
        if ! mv "$2" "$1" 2>/dev/null; then
            mv "$3/${1##*/}" "$1" && rmdir "$3"
            echo "the release could not be put in $1: it is as it was" && return 1
        fi
        rm -rf "$3"
    else
        mv "$2" "$1" 2>/dev/null || { echo "the release could not be put in $1" && return 1; }
    fi
}

placing=''
place() {
    { mkdir -p "$(dirname "$1")" && placing=$(mktemp -d "$1.XXXXXX"); } 2>/dev/null ||
        { echo "no folder can be made beside $1" && return 1; }
    chmod "$(umask -S)" "$placing" || { rm -rf "$placing" && placing='' && echo "no folder can be made beside $1" && return 1; }
    if ! said=$(cp -R "$2/." "$placing/" 2>&1); then
        rm -rf "$placing" && placing=''
        echo "copying the release beside $1 failed ($(echo "$said" | tail -n 1)): $1 is as it was" && return 1
    fi
    replace "$1" "$placing" || { rm -rf "$placing" && placing='' && return 1; }
    placing=''
}

within() {
    case $(realpath -m -- "$1/$2") in
    "$(realpath -m -- "$1")"/*) ;;
    *) echo "$2 is not inside $1 once its links are resolved: nothing is written there" >&2 && return 1 ;;
    esac
}
