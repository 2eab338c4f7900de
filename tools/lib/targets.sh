# shellcheck shell=sh
# The shell's reader of cmake/targets.txt, the table of release targets.
# Sourced, from the source root, by the release tools, the benchmark and CI:
#   targets       writes the name of every target, one a line
#   target NAME   sets target_COLUMN for each column of NAME's row, empty
#                 where the row has "-", and target_program to the name of
#                 its program; fails when the table has no NAME
# The emulator, target_emulator, includes the processor that it plays: the
# first, the oldest, where the row names several.
targets() {
    awk '!/^#/ && NF { print $1 }' cmake/targets.txt
}

# shellcheck disable=SC2034 # target_* are what the callers read
target() {
    # shellcheck disable=SC2046 # a row is words
    set -- $(awk -v name="$1" '!/^#/ && $1 == name' cmake/targets.txt)
    [ $# -gt 10 ] || return 1
    target_name=$1 target_system=$2 target_processor=$3 target_compiler=$4 target_musl=$5
    target_deb=$6 target_rpm=$7 target_emulator=$8 target_cpu=$9
    shift 9
    target_size=$1
    shift
    target_packages=$*
    for column in system processor compiler musl deb rpm emulator cpu size; do
        eval "[ \"\$target_$column\" != - ] || target_$column="
    done
    [ -z "$target_cpu" ] || target_emulator="$target_emulator -cpu ${target_cpu%%,*}"
    target_program=evens
    [ "$target_system" != Windows ] || target_program=evens.exe
}
