#!/bin/sh
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_* by the table's columns
# Measures the start-up of the build of evens and of the release for this
# machine's processor against /bin/true and against a floor, a program that
# makes only the listing's two system calls: the instructions of the whole
# process under callgrind, the median wall time over interleaved runs, and
# the size. Prints each as a ratio and checks the release against its
# targets, and weighs the program of every target of cmake/targets.txt whose
# release is built against the size that its row allows. Run from the source
# root once the builds are made. Exits 1 when a target that does not hang on
# the machine's load, instructions or size, is missed, or a tool is missing;
# a slow wall time is only reported.
#
# What it found: the release starts within 1.08 to 1.12 times the floor; the
# rest is musl's printf (with fputs, 1.03; a bare write, 1.02). The
# toolchain's link options took it from 34,192 bytes to 22,696 with GCC 12,
# and 1.13 to 1.10 times the floor; GCC 14 gives 26,024, and -z
# common-page-size=64 24,328. glibc's start-up, the developers' build's,
# runs cpuid often, a trap each in a virtual machine.
#
# usage: sh bench/startup.sh [ROUNDS]
set -eu
# shellcheck source=tools/lib/targets.sh
. tools/lib/targets.sh

rounds=${1:-2000}
for tool in valgrind c++ awk; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -O2 -static -nostdlib -fno-stack-protector -fno-pie -no-pie bench/floor.cpp -o "$tmp/floor"
c++ -O2 -std=c++17 bench/timer.cpp -o "$tmp/timer"
"$tmp/floor" | cmp -s - tests/listing-lf.txt || { echo "the floor is wrong" >&2; exit 1; }

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/^==[0-9]*== Collected : //p'
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

# The release that runs here: the Linux target of this machine's processor.
release=
for name in $(targets); do
    target "$name"
    case $target_system:,$target_uname, in Linux:*",$(uname -m),"*) release=build-release-$name/evens ;; esac
done
set -- /bin/true "$tmp/floor"
for program in build/evens "$release"; do
    [ -x "$program" ] && set -- "$@" "$program"
done
"$tmp/timer" "$rounds" "$@" >"$tmp/times"
true_instructions=$(instructions /bin/true)
floor_time=$(sed -n 2p "$tmp/times")
printf '%-32s %10s %13s %7s %9s %7s\n' program bytes instructions "/true" "µs" "/floor"
line=1
for program; do
    count=$(instructions "$program")
    time=$(sed -n "${line}p" "$tmp/times")
    name=$program
    [ "$program" = "$tmp/floor" ] && name=floor
    printf '%-32s %10s %13s %7s %9s %7s\n' "$name" "$(wc -c <"$program")" "$count" \
        "$(ratio "$count" "$true_instructions")" "$time" "$(ratio "$time" "$floor_time")"
    if [ "$program" = "$release" ]; then
        release_instructions=$count release_time=$time
    fi
    line=$((line + 1))
done

missed=0
goal() { # goal WHAT MET [timed]
    if [ "$2" = 1 ]; then
        echo "met: $1"
    else
        echo "MISSED: $1"
        [ $# -gt 2 ] || missed=1
    fi
}
below() { awk "BEGIN { print ($1 <= $2) }"; }
echo
if [ -n "${release_instructions:-}" ]; then
    goal "$release within 1.05x the floor's wall time" \
        "$(below "$release_time" "1.05 * $floor_time")" timed
    goal "$release at most 0.25x the instructions of /bin/true" \
        "$(below "$release_instructions" "0.25 * $true_instructions")"
fi
for name in $(targets); do
    target "$name"
    program=build-release-$name/$target_program
    [ -f "$program" ] || continue
    size=$(wc -c <"$program")
    goal "$program at most $target_size KiB ($size bytes)" "$(below "$size" "$target_size * 1024")"
done
exit $missed
