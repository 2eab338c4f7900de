# shellcheck shell=sh
# The shell's reader of cmake/targets.txt, the table of release targets.
# Sourced, from the source root, by the release tools, the benchmark and CI:
#   targets       writes the name of every target, one a line
#   build_value BUILD NAME  writes the value of the variable NAME (a word of
#                 CMake's names) in the cache of the CMake build BUILD
#   target NAME   sets target_COLUMN for each column of NAME's row, by the
#                 name in the table's first row, empty where the row has
#                 "-", and target_program to the name of its program;
#                 fails when the table has no NAME
# The emulator, target_emulator, includes the processor that it plays: the
# first, the oldest, where the row names several.
targets() {
    awk '!/^#/ && NF && header++ { print $1 }' cmake/targets.txt
}

# Each column of NAME's row, "COLUMN VALUE", by the header's names, which
# are words of lower-case letters; the last column is the rest of the row.
target_columns() {
    awk -v name="$1" '/^#/ || !NF { next }
        !columns { columns = NF; for (i = 1; i <= NF; i++) if ((column[i] = $i) !~ /^[a-z]+$/) exit 1; next }
        $1 == name {
            for (i = 1; i < columns; i++) print column[i], $i
            rest = $0; for (i = 1; i < columns; i++) sub(/^[ \t]*[^ \t]+/, "", rest)
            sub(/^[ \t]+/, "", rest); print column[columns], rest; found = 1; exit
        }
        END { exit !found }' cmake/targets.txt
}

# build_value BUILD NAME: the value of the variable NAME in the CMake build BUILD's cache
build_value() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# shellcheck disable=SC2034,SC2154 # target_* are what the callers read, and the loop sets them
target() {
    _columns=$(target_columns "$1") || return 1
    while read -r _column _value; do
        [ "$_value" != - ] || _value=''
        eval "target_$_column=\$_value"
    done <<END
$_columns
END
    [ -z "$target_cpu" ] || target_emulator="$target_emulator -cpu ${target_cpu%%,*}"
    target_program=evens
    [ "$target_system" != Windows ] || target_program=evens.exe
}
