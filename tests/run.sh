#!/bin/sh
# Runs the program once, the way one case names, for the cases that only a
# POSIX shell can arrange, and checks what its user sees: the exact bytes on
# standard output, nothing on standard error, and the exit status. A tool
# that is not installed skips the case, with status 77.
#
# usage: run.sh CASE LISTING COMMAND...
#   LISTING  file holding the expected output of a successful run
#   COMMAND  the program, preceded by an emulator when there is one
set -u

name=$1 listing=$2
shift 2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
out=$tmp/out
: >"$out"
# What the run must leave on standard output, and its exit status: the whole
# listing and 0, or, where writing fails, nothing and 1, unless a case says.
case $name in
stdout-*) want=/dev/null want_status=1 ;;
*) want=$listing want_status=0 ;;
esac

# Every system call that a C library may write standard output with: glibc
# uses write, musl writev.
writes=write,writev,pwrite64,pwritev,pwritev2

need() { # need TOOL: skips the case unless TOOL is installed
    command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }
}
# The tool of the command is its first word that sets no variable, after env.
for word; do
    case $word in
    env | *=*) ;;
    *) need "$word" && break ;;
    esac
done
case $name in
stdout-terminal-write-fails) need script && need strace ;;
stdout-write-fails | stdout-close-fails) need strace ;;
esac

run() {
    "$@" 2>"$tmp/err"
    status=$?
}

case $name in
non-utf8-argument) run "$@" "$(printf '\377\376\200')" "$(printf 'caf\351')" >"$out" ;;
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
stdout-write-fails)
    run strace -f -o /dev/null -P "$out" -e inject="$writes":error=EIO "$@" >"$out"
    ;;
stdout-terminal-write-fails)
    # A terminal takes the listing a line at a time: the first line is lost,
    # the rest get through, each ending in CR LF as the terminal shows it.
    tail -n +2 "$listing" | awk '{ printf "%s\r\n", $0 }' >"$tmp/want"
    want=$tmp/want
    command=
    for word; do
        command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
    done
    run env SHELL=/bin/sh script -qec "exec strace -f -o /dev/null \
        -e trace=$writes -e inject=$writes:error=EIO:when=1 $command" \
        /dev/null </dev/null >"$out"
    ;;
stdout-close-fails)
    # As on a filesystem that reports a failed write only on close.
    run strace -f -o /dev/null -P "$out" -e inject=close:error=EIO "$@" >"$out"
    want=$listing
    ;;
stdout-file-size-limit)
    # A limit of one 512-byte block lets the file grow by 12 bytes: the write
    # is cut short, and writing the rest fails.
    head -c 500 /dev/zero >"$out"
    { cat "$out" && head -c 12 "$listing"; } >"$tmp/want" || exit 1
    want=$tmp/want
    run sh -c 'ulimit -f 1 && exec env --ignore-signal=XFSZ "$@"' sh "$@" \
        >>"$out"
    ;;
stdout-pipe-closed | stdout-pipe-closed-sigpipe)
    # A pipe whose only reader has gone before the first write.
    mkfifo "$tmp/pipe" && exec 3<>"$tmp/pipe" 4>"$tmp/pipe" 3<&- || exit 1
    if [ "$name" = stdout-pipe-closed ]; then
        run env --ignore-signal=PIPE "$@" >&4
    else
        run env --default-signal=PIPE "$@" >&4
        want_status=$((128 + 13))
    fi
    exec 4>&-
    ;;
*)
    echo "unknown case: $name" >&2
    exit 2
    ;;
esac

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
