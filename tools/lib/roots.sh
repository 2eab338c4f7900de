# shellcheck shell=sh
# The Debian roots that tools/release.sh and tools/verify.sh make releases
# in, with mmdebstrap in its unshare mode, so that the root's mounts and
# processes end with it. Sourced, from the source root, after
# tools/lib/targets.sh; root_suite names the Debian release of the roots:
#   release_packages NAME...  writes the Debian packages that making the
#                           targets NAME... needs, one a line
#   host_mirrors            writes the address of every archive that this
#                           host's apt sources name, one a line, and then
#                           Debian's own, for a host that is no Debian
#   sources SUITES URL...   writes an apt source line for each of the
#                           SUITES (joined by spaces), from the first URL
#                           that serves it: each URL is the root of an
#                           archive, which holds dists/ and pool/; fails,
#                           saying which, unless every suite is served
#   run_root ARG...         runs mmdebstrap with ARGs, in a session of its
#                           own, and writes its log into the file that
#                           root_log names; fails as it does
#   kept_root TARBALL ARG...  runs run_root on the root that TARBALL keeps,
#                           which needs no mirror, with mmdebstrap's ARGs
#                           (its hooks, say) besides
#   stop_root               ends what run_root started, if it still runs,
#                           and with it every process and mount of the root
#   host_tools COMMAND:PACKAGE...  fails, naming each COMMAND that this host
#                           lacks and the Debian package that has it
# The Debian release that the releases are made in.
root_suite=trixie

# What every build needs besides each target's own packages.
release_tools="cmake make tar gzip zip dpkg dpkg-dev rpm createrepo-c binutils strace bsdutils git gpg apt-utils python3-cyclonedx-lib python3-jsonschema"
release_packages() {
    for name; do
        target "$name"
        # shellcheck disable=SC2154 # target sets it
        echo "$target_packages"
    done | tr ' ' '\n'
    echo "$release_tools" | tr ' ' '\n'
}

host_mirrors() {
    {
        apt-get update --print-uris 2>/dev/null | sed -n "s|^'\([^']*\)/dists/.*/InRelease' .*|\1|p"
        printf '%s\n' http://deb.debian.org/debian http://deb.debian.org/debian-security
    } | awk '!seen[$0]++'
}

sources() {
    set -- "$1" "$(mktemp)" "$@"
    suites=$1 probe=$2
    shift 3
    for suite in $suites; do
        served=
        for url; do
            if /usr/lib/apt/apt-helper download-file "${url%/}/dists/$suite/InRelease" "$probe" >/dev/null 2>&1; then
                echo "deb ${url%/} $suite main"
                served=yes
                break
            fi
        done
        [ -n "$served" ] || { rm -f "$probe" && echo "no mirror serves Debian's suite $suite: $*" >&2 && return 1; }
    done
    rm -f "$probe"
}

# mmdebstrap's main process waits out a signal: stopping the whole session
# ends the root's namespaces. So does a watch that the kernel signals when
# the shell that started it ends, however it ends (setpriv --pdeathsig), so
# that no root outlives a tool that was killed.
root_pid='' root_watch=''
run_root() {
    # shellcheck disable=SC2154 # the caller sets it
    setsid -w mmdebstrap --mode=unshare "$@" </dev/null >"$root_log" 2>&1 &
    root_pid=$!
    # shellcheck disable=SC2016 # the watch's expressions are its own
    setpriv --pdeathsig TERM sh -c 'trap "kill -s KILL -- -$1 2>/dev/null; exit 0" TERM
        while kill -0 "$1" 2>/dev/null; do sleep 1; done' sh "$root_pid" </dev/null >/dev/null 2>&1 &
    root_watch=$!
    set -- 0
    wait "$root_pid" || set -- $?
    kill "$root_watch" 2>/dev/null || :
    root_pid='' root_watch=''
    return "$1"
}

# shellcheck disable=SC2016 # the hook's expressions are the root's
kept_root() {
    EVENS_TARBALL=$1
    export EVENS_TARBALL
    shift
    run_root --variant=custom --skip=update,cleanup \
        --setup-hook='tar --numeric-owner --xattrs --xattrs-include="*" --exclude=./dev/* -C "$1" -xf "$EVENS_TARBALL" &&
            mkdir -p "$1/proc" "$1/sys"' \
        "$@" "$root_suite" /dev/null "deb http://deb.debian.org/debian $root_suite main"
}

stop_root() {
    if [ -n "$root_pid" ]; then
        kill -s TERM -- "-$root_pid" 2>/dev/null || kill "$root_pid" 2>/dev/null || :
        wait "$root_pid" || :
    fi
}

host_tools() {
    _lacking=''
    for _tool; do
        command -v "${_tool%%:*}" >/dev/null || _lacking="$_lacking, ${_tool%%:*} (from the package ${_tool#*:})"
    done
    [ -z "$_lacking" ] || { echo "this host lacks ${_lacking#, }: install it with apt-get install" && return 1; }
}
