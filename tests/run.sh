#!/bin/sh
# Runs the program once, the way one case names, for the cases that only a
# POSIX shell can arrange, and checks what its user sees: the exact bytes on
# standard output, nothing on standard error, and the exit status.
#
# usage: run.sh CASE STDOUT STATUS LISTING COMMAND...
#   STDOUT   what the run must leave on standard output: listing, nothing,
#            or a part of the listing:
#              terminal  all but its first line, as a terminal shows them
#              12-bytes  its first 12 bytes, after what the file held
#   STATUS   the exit status that the run must end with
#   LISTING  file holding the expected output of a successful run
#   COMMAND  the program, preceded by an emulator when there is one
set -u

name=$1 stdout=$2 want_status=$3 listing=$4
shift 4
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
out=$tmp/out
: >"$out"
# What the file for standard output holds before the run.
: >"$tmp/held"
case $stdout in
listing) cp "$listing" "$tmp/want" ;;
nothing) : >"$tmp/want" ;;
terminal) tail -n +2 "$listing" | awk '{ printf "%s\r\n", $0 }' >"$tmp/want" ;;
12-bytes) head -c 12 "$listing" >"$tmp/want" ;;
*)
    echo "unknown standard output: $stdout" >&2
    exit 2
    ;;
esac || exit 1

# Every system call that a C library may write standard output with: glibc
# uses write, musl writev.
writes=write,writev,pwrite64,pwritev,pwritev2
# The tools as the build found them, else as PATH has them.
strace=${EVENS_TOOL_strace:-strace} script=${EVENS_TOOL_script:-script}

quote() { # quote WORD...: the words, each quoted for the shell
    for word; do
        printf " '%s'" "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"
    done
}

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
    # shellcheck disable=SC2094 # strace only names the file, to fail its writes
    run "$strace" -f -o /dev/null -P "$out" -e inject="$writes":error=EIO "$@" >"$out"
    ;;
stdout-terminal-write-fails)
    # A terminal takes the listing a line at a time: the first line is lost,
    # the rest get through, each ending in CR LF as the terminal shows it.
    run env SHELL=/bin/sh "$script" -qec "exec$(quote "$strace") -f -o /dev/null \
        -e trace=$writes -e inject=$writes:error=EIO:when=1$(quote "$@")" \
        /dev/null </dev/null >"$out"
    ;;
stdout-close-fails)
    # As on a filesystem that reports a failed write only on close.
    # shellcheck disable=SC2094 # strace only names the file, to fail its close
    run "$strace" -f -o /dev/null -P "$out" -e inject=close:error=EIO "$@" >"$out"
    ;;
stdout-file-size-limit)
    # A limit of one 512-byte block lets the file, which holds 500 bytes,
    # grow by 12: the write is cut short, and writing the rest fails.
    head -c 500 /dev/zero >"$tmp/held" && cp "$tmp/held" "$out" || exit 1
    run sh -c 'ulimit -f 1 && exec env --ignore-signal=XFSZ "$@"' sh "$@" \
        >>"$out"
    ;;
stdout-pipe-closed | stdout-pipe-closed-sigpipe)
    # A pipe whose only reader has gone before the first write.
    # shellcheck disable=SC2094 # the pipe is opened twice on purpose, and nothing reads it
    mkfifo "$tmp/pipe" && exec 3<>"$tmp/pipe" 4>"$tmp/pipe" 3<&- || exit 1
    if [ "$name" = stdout-pipe-closed ]; then
        run env --ignore-signal=PIPE "$@" >&4
    else
        run env --default-signal=PIPE "$@" >&4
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
cat "$tmp/held" "$tmp/want" >"$tmp/file" || exit 1
if ! cmp "$tmp/file" "$out"; then
    echo "standard output differs from $stdout; it was:"
    od -c "$out" | head -n 20
    fail=1
fi
exit $fail
