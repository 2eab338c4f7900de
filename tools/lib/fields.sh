# shellcheck shell=sh
# Reads files of fields as Debian's control files hold them: the build
# record, packaging/package.txt and the changelog's trailer. Sourced.
#   field FILE NAME   writes the value of FILE's field NAME: the rest of its
#                     line, where there is any, and then each line that
#                     continues it, without its first space
field() {
    awk -v name="$2" '
        /^#/ { next }
        /^[^ ]/ { inside = 0 }
        inside { print substr($0, 2); next }
        index($0, name ":") == 1 {
            inside = 1
            value = substr($0, length(name) + 2)
            sub(/^ /, "", value)
            if (value != "") print value
        }' "$1"
}
