# shellcheck shell=sh
# The Debian roots that tools/release.sh and tools/verify.sh make releases
# in, with mmdebstrap in its unshare mode, so that the root's mounts and
# processes end with it. Sourced, from the source root, after
# tools/lib/targets.sh; root_suite names the Debian release of the roots:
#   release_packages NAME...  writes the Debian packages that making the
#                           targets NAME... needs, one a line
#   release_closure NAME...  writes, in the root, the packages that went
#                           into the release of the targets NAME..., in
#                           order, "NAME[:ARCH] (= VERSION)" a line: those
#                           of release_packages and the essential ones, with
#                           all that they depend on (tools/lib/closure.awk);
#                           fails, naming it, where one is not installed
#   host_mirrors            writes the address of every archive that this
#                           host's apt sources name, one a line, and then
#                           Debian's own, for a host that is no Debian
#   sources SUITES URL...   writes an apt source line for each of the
#                           SUITES (joined by spaces), from the first URL
#                           that serves it: each URL is the root of an
#                           archive, which holds dists/ and pool/; fails,
#                           saying which, unless every suite is served
#   namespaces_usable       fails, saying why and what to do, unless this
#                           user may make a root: root may; another user
#                           needs newuidmap and a range of ids of its own
#   run_root ARG...         runs mmdebstrap with ARGs, in a session of its
#                           own, and writes its log into the file that
#                           root_log names; fails as it does. Meanwhile it
#                           says, after the word that root_says names, how
#                           much a new root fetches, when the root is
#                           ready, and the lines of the release's steps
#   kept_root TARBALL ARG...  runs run_root on the root that TARBALL keeps,
#                           which needs no mirror, with mmdebstrap's ARGs
#                           (its hooks, say) besides
#   job_read WHAT           writes the values of the layout's job row WHAT,
#                           as a release of the newest format has its job
#   job_inputs JOB [RECORD]  writes into the job folder JOB the files of
#                           the inputs that the job's inputs.txt lists: of
#                           the record's fields, or else of the environment
#   job_root JOB COMMAND ARG...  runs COMMAND (run_root or kept_root) with
#                           ARGs, among which the hooks
#                           $job_in, $job_run and $job_out put the job
#                           folder JOB, which is named release, into the
#                           root at /release, run tools/root/in-root.sh
#                           there, and put back into JOB the out/ and
#                           builds/ that it made
#   stop_root               ends what run_root started, if it still runs,
#                           and with it every process and mount of the root
#   roots_kept CACHE        removes from the folder CACHE all but the newest
#                           roots_limit of the roots that it keeps, those
#                           last made or used, so that switching between
#                           a few lists of packages makes no new root
#   host_tools COMMAND:PACKAGE...  fails, naming each COMMAND that this host
#                           lacks and the Debian package that has it
#   tools_of SCRIPT FOLDER...  writes the COMMAND:PACKAGE words that the
#                           SCRIPT of each FOLDER (packaging/formats/NAME,
#                           packaging/signatures/HOW) needs, as its tools
#                           file lists them; :PACKAGE, for a library that
#                           no command stands for
# The Debian release that the releases are made in, and Debian's own archive.
root_suite=trixie root_archive=http://deb.debian.org

# What every build needs besides each target's own packages, and those that
# the packing of its files needs.
release_tools="cmake make tar gzip dpkg dpkg-dev rpm createrepo-c binutils strace bsdutils git gpg apt-utils python3-cyclonedx-lib python3-jsonschema"
release_packages() {
    # The . keeps the lines' ends, which $() would drop.
    _packages=$(for name; do
        target "$name" || exit 1
        # shellcheck disable=SC2154 # target sets it
        echo "$target_packages"
    done && echo .) || return 1
    printf '%s' "${_packages%.}" | tr ' ' '\n'
    echo "$release_tools" | tr ' ' '\n'
    # Every file that the targets may have packs in the root, and each of
    # its signatures is made there, or put in; the program of a file whose
    # program is signed is taken out there too.
    _has=$(layout_trusted | cut -d' ' -f1 | paste -s -d, -),url,https
    _files=$(layout_files 0 "$_has" "$@") && _signed=$(layout_signatures 0 "$_has" "$@") &&
        _packers=$(layout_get "$_files" packer | sort -u) && _kinds=$(layout_get "$_signed" how | sort -u) &&
        _signers=$(layout_get "$_signed" by | sort -u) &&
        _program=$(layout_get "$_signed" signed where=program | while read -r _name; do
            layout_get "$_files" packer name="$_name" || exit 1
        done) || return 1
    _tools=$(for _packer in $_packers; do tools_of pack "packaging/formats/$_packer" || exit 1; done &&
        for _packer in $_program; do tools_of program "packaging/formats/$_packer" || exit 1; done &&
        for _kind in $_kinds; do
            for _script in sign put; do tools_of "$_script" "packaging/signatures/$_kind" || exit 1; done
        done &&
        for _by in $_signers; do tools_of ready "packaging/signers/$_by" || exit 1; done) || return 1
    echo "$_tools" | tr ' ' '\n' | sed -n 's/^[^:]*://p'
}

release_closure() {
    _installed=$(dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
        sed -n 's/^ii *\t//p') && _roots=$(release_packages "$@" | sort -u | tr '\n' ' ') || return 1
    _closure=$(printf '%s\n' "$_installed" | awk -v native="$(dpkg --print-architecture)" -v roots="$_roots" -f tools/lib/closure.awk) ||
        return 1
    printf '%s\n' "$_closure" | sort
}

host_mirrors() {
    {
        apt-get update --print-uris 2>/dev/null | sed -n "s|^'\([^']*\)/dists/.*/InRelease' .*|\1|p"
        printf '%s\n' "$root_archive/debian" "$root_archive/debian-security"
    } | awk '!seen[$0]++'
}

sources() {
    suites=$1
    probe=$(mktemp) || { echo "no temporary file can be made" >&2 && return 1; }
    shift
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

# A user's root is made in a user namespace, whose root is one of the
# user's subordinate ids, not the user: it may read and write none of the
# user's folders. So the job goes into the root, and what it made comes
# out, through mmdebstrap's special hooks, whose outer half runs as the
# user; and a root's tarball, too big for them, through descriptor 3, which
# the caller opens: the kept one's for reading, a new one's for writing.
# (mmdebstrap hands its own descriptors, six of them, to /bin/sh, which may
# take none above 9: there is room for one more.)
namespaces_usable() {
    [ "$(id -u)" != 0 ] || return 0
    _user=$(id -un) _uid=$(id -u)
    for _file in /etc/subuid /etc/subgid; do
        # Each line is NAME-OR-ID:FIRST:COUNT; mmdebstrap needs 65536 ids.
        user=$_user uid=$_uid awk -F: '($1 == ENVIRON["user"] || $1 == ENVIRON["uid"]) && $3 >= 65536 { found = 1 }
            END { exit !found }' "$_file" 2>/dev/null || {
            echo "as a user, the root is made in a user namespace, which needs a range of 65536 ids of $_user's own" \
                "in /etc/subuid and /etc/subgid, and $_file has none: as root, add one that no other line holds," \
                "with: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $_user"
            return 1
        }
    done
    host_tools newuidmap:uidmap newgidmap:uidmap || return 1
    unshare --user true 2>/dev/null ||
        { echo "this system lets no user make a user namespace (unshare --user fails): make the release as root" && return 1; }
}

# shellcheck disable=SC2016,SC2034 # the callers' hooks, whose expressions are the root's
job_in='copy-in release /' \
    job_run='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin sh /release/in-root.sh' \
    job_out='copy-out /release/out /release/builds release'
job_read() {
    record_job "$(layout_format)" | awk -v what="$1" '$1 == what { $1 = ""; print substr($0, 2) }'
}

job_inputs() {
    while read -r _variable _field _file _; do
        case $_variable in '#'* | '') continue ;; esac
        [ "$_file" != - ] || continue
        mkdir -p "$1/$(dirname "$_file")" || return 1
        if [ -n "${2-}" ]; then
            [ "$_field" = - ] || field "$2" "$_field" >"$1/$_file" || return 1
        else
            _value=$(printenv "$_variable") || _value=''
            printf '%s\n' "$_value" >"$1/$_file" || return 1
        fi
    done <"$1/inputs.txt"
}

# The special hooks name the job folder by its path from the folder where
# mmdebstrap runs: its parent, and a path with no character that they read
# as a shell's would.
job_root() {
    [ "${1##*/}" = release ] || { echo "the job folder is not named release: $1" && return 1; }
    _back=$PWD _status=0
    cd "${1%/*}" || return 1
    shift
    "$@" || _status=$?
    cd "$_back" || return 1
    return "$_status"
}

# mmdebstrap's main process waits out a signal: stopping the whole session
# ends the root's namespaces. So does a watch that the kernel signals when
# the shell that started it ends, however it ends (setpriv --pdeathsig), so
# that no root outlives a tool that was killed.
root_pid='' root_watch=''
run_root() {
    # shellcheck disable=SC2154 # the caller sets it
    : >"$root_log" || return 1
    setsid -w mmdebstrap --mode=unshare --verbose "$@" </dev/null >>"$root_log" 2>&1 &
    root_pid=$!
    # shellcheck disable=SC2016 # the program is awk's
    tail -n +1 -f --pid="$root_pid" "$root_log" 2>/dev/null | says=${root_says:-root} awk '
        function now() { srand(); return srand() }
        BEGIN { start = now(); says = ENVIRON["says"] }
        / newly installed, / { packages = $3 }
        /^Need to get / { print says ": fetching " $4 " " $5 " for " packages " packages of the new root"; fflush() }
        /^I: running --customize-hook .*in-root\.sh/ { print says ": the root is ready, after " now() - start " s"; fflush() }
        sub(/^release: /, "") { print says ": " $0; fflush() }' &
    _told=$!
    # shellcheck disable=SC2016 # the watch's expressions are its own
    setpriv --pdeathsig TERM sh -c 'trap "kill -s KILL -- -$1 2>/dev/null; exit 0" TERM
        while kill -0 "$1" 2>/dev/null; do sleep 1; done' sh "$root_pid" </dev/null >/dev/null 2>&1 &
    root_watch=$!
    set -- 0
    wait "$root_pid" || set -- $?
    kill "$root_watch" 2>/dev/null || :
    wait "$_told" || :
    root_pid='' root_watch=''
    return "$1"
}

# shellcheck disable=SC2016 # the hook's expressions are the root's
kept_root() {
    _tarball=$1
    shift
    run_root --variant=custom --skip=update,cleanup \
        --setup-hook='tar --numeric-owner --xattrs --xattrs-include="*" --exclude=./dev/* -C "$1" -xf - <&3 &&
            mkdir -p "$1/proc" "$1/sys"' \
        "$@" "$root_suite" /dev/null "deb $root_archive/debian $root_suite main" 3<"$_tarball"
}

stop_root() {
    if [ -n "$root_pid" ]; then
        kill -s TERM -- "-$root_pid" 2>/dev/null || kill "$root_pid" 2>/dev/null || :
        wait "$root_pid" || :
    fi
}

# EVENS_ROOTS sets roots_limit, how many roots a cache keeps: 3 unless it is set.
roots_limit=${EVENS_ROOTS:-3}
roots_kept() {
    case $roots_limit in '' | *[!0-9]* | 0*) echo "EVENS_ROOTS is no number of roots to keep: '$roots_limit'" >&2 && return 1 ;; esac
    # The names hold no space: root-SUM.tar.
    # shellcheck disable=SC2012 # ls sorts them by time
    ls -t "$1"/root-*.tar 2>/dev/null | tail -n +$((roots_limit + 1)) | while read -r _old; do rm -f "$_old"; done
}

tools_of() {
    _script=$1
    shift
    for _folder; do
        [ ! -f "$_folder/tools" ] || awk -v script="$_script" '$1 == script { $1 = ""; print substr($0, 2) }' "$_folder/tools" ||
            return 1
    done
}

host_tools() {
    _lacking=''
    for _tool; do
        [ -z "${_tool%%:*}" ] || command -v "${_tool%%:*}" >/dev/null ||
            _lacking="$_lacking, ${_tool%%:*} (from the package ${_tool#*:})"
    done
    [ -z "$_lacking" ] || { echo "this host lacks ${_lacking#, }: install it with apt-get install" && return 1; }
}
