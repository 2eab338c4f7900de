#!/bin/sh
# Runs the program once, the way one case names, and checks what its user
# sees: the exact bytes on standard output, nothing on standard error, and
# the exit status.
#
# usage: run.sh CASE LISTING COMMAND...
#   LISTING  file holding the expected output of a successful run
#   COMMAND  the program, preceded by an emulator when there is one
set -u

name=$1 want=$2
shift 2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
out=$tmp/out
: >"$out"
want_status=0

run() {
    "$@" 2>"$tmp/err"
    status=$?
}

case $name in
no-arguments) run "$@" >"$out" ;;
one-argument) run "$@" one >"$out" ;;
many-arguments) run "$@" $(seq 1000) >"$out" ;;
option-words) run "$@" --help -h '/?' --version >"$out" ;;
empty-argument) run "$@" '' >"$out" ;;
non-utf8-argument) run "$@" "$(printf '\377\376\200')" "$(printf 'caf\351')" >"$out" ;;
long-argument) run "$@" "$(printf '%030000d' 0)" >"$out" ;;
empty-environment) run env -i "$@" >"$out" ;;
stdin-closed) run "$@" <&- >"$out" ;;
stdin-open)
    # A writer that holds the pipe open and never writes: reading it would
    # block for ever, so the test's timeout catches a program that reads.
    mkfifo "$tmp/in" && exec 3<>"$tmp/in" || exit 1
    run "$@" <"$tmp/in" 3>&- >"$out"
    ;;
stdout-closed) run "$@" >&- ;;
stdout-full) run "$@" >/dev/full ;;
*)
    echo "unknown case: $name" >&2
    exit 2
    ;;
esac
case $name in stdout-*) want=/dev/null want_status=1 ;; esac

fail=0
if [ "$status" -ne "$want_status" ]; then
    echo "exit status $status, expected $want_status"
    fail=1
fi
if [ -s "$tmp/err" ]; then
    echo "standard error is not empty:"
    cat "$tmp/err"
    fail=1
fi
if ! cmp "$want" "$out"; then
    echo "standard output differs from $want; it was:"
    od -c "$out" | head -n 20
    fail=1
fi
exit $fail
