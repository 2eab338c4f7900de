#!/bin/sh
# Measures the start-up of each Linux build of evens against /bin/true and
# against a floor, a program that makes only the listing's two system calls:
# the instructions of the whole process under callgrind, the median wall time
# over interleaved runs, and the size. Prints each as a ratio and checks the
# release programs against their targets. Run from the source root once the
# builds are made; the release programs for other processors are only
# weighed here, not run. Exits 1 when a target that does not hang on the
# machine's load, instructions or size, is missed, or a tool is missing; a
# slow wall time is only reported.
#
# usage: sh bench/startup.sh [ROUNDS]
set -eu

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

set -- /bin/true "$tmp/floor"
for build in build build-release-linux; do
    [ -x "$build/evens" ] && set -- "$@" "$build/evens"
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
    if [ "$program" = build-release-linux/evens ]; then
        release_instructions=$count release_time=$time
    fi
    line=$((line + 1))
done

missed=0
target() { # target WHAT MET [timed]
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
    target "x86-64 release within 1.25x the floor's wall time" \
        "$(below "$release_time" "1.25 * $floor_time")" timed
    target "x86-64 release at most 0.25x the instructions of /bin/true" \
        "$(below "$release_instructions" "0.25 * $true_instructions")"
fi
# Every release program that is built, against its size limit: 64 KiB for
# x86-64 Linux, 128 KiB for the others.
for name in $(awk '!/^#/ { print $1 }' cmake/targets.txt); do
    for program in build-release-$name/evens build-release-$name/evens.exe; do
        [ -f "$program" ] || continue
        limit=128
        [ "$name" = linux ] && limit=64
        size=$(wc -c <"$program")
        target "$program at most $limit KiB ($size bytes)" "$(below "$size" "$limit * 1024")"
    done
done
exit $missed
