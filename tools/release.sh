#!/bin/sh
# Makes the release from a clean git checkout, in a Debian 13 root that
# mmdebstrap makes, which holds exactly the packages that the targets of
# cmake/targets.txt and the release's tools need: nothing of this host
# builds, tests or packs. In the root, tools/root/make-release.sh builds
# every target, or each one named with --target, runs its whole case table
# under the root's emulators, packs it and lays the release out as
# packaging/layout.txt says. The release goes into DIR (build-release in the
# source root) once it is whole: DIR may be missing, empty, or hold an
# earlier release and nothing else, which it replaces. Each target's
# program, with its build's log, goes into build-release-NAME.
#
# The root is kept, as a tarball named by the checksum of its packages'
# list, in the cache folder (XDG_CACHE_HOME, or ~/.cache, under evens/),
# and used again while the list is the same, with no need of the network;
# --fresh makes it again. A new root comes from this host's Debian mirrors,
# or Debian's own, and the record names the times of the archive's indexes
# that it came from.
#
# With EVENS_SIGNING_KEY set to the fingerprints of the publisher's keys, the
# release also holds their public keys, an apt repository of its Debian
# packages and a dnf repository of its RPM packages, and with
# EVENS_RELEASE_URL set, the address where the folder is served,
# evens.sources and evens.repo, which add those repositories; and it is
# signed as the layout's signatures say, by the keys that each of their
# signers takes from its inputs (packaging/signers/BY/inputs) and lends the
# root, once it has found them the publisher's, as the commit holds them.
# EVENS_MAINTAINER, EVENS_PUBLISHER and EVENS_PACKAGE_ID
# name the packages' maintainer, the publisher and winget's identifier, in
# place of packaging/package.txt's; with EVENS_RELEASE_URL, none of them,
# nor the homepage or the changelog's maintainer, may be one of the
# project's examples (tools/lib/placeholders.sh). --unsigned leaves out the
# signatures only, and needs no secret key: it makes what verify compares.
# --pool SERVED names the folder where tools/publish.sh serves the earlier
# releases: the packages of their repositories, all of older versions, are
# in this release's repositories too, so that users can still install them.
# --packages writes the Debian packages that the root holds for the release.
# Usage: sh tools/release.sh [--target NAME]... [--unsigned] [--fresh] [--pool SERVED] [DIR]
#        sh tools/release.sh --packages
set -eu
fail() { echo "release: $*" >&2; exit 1; }
here=$PWD
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/roots.sh
. tools/lib/placeholders.sh
export LC_ALL=C
suite=$root_suite

# shellcheck disable=SC2046 # the names are words
packages=$(release_packages $(targets)) || fail "the layout or the table of targets cannot be read, as the above says"
packages=$(echo "$packages" | sort -u)
usage="usage: sh tools/release.sh [--target NAME]... [--unsigned] [--fresh] [--pool SERVED] [DIR]"
targets='' out='' unsigned='' fresh='' pool=''
while [ $# -gt 0 ]; do
    case $1 in
    --packages) echo "$packages" && exit 0 ;;
    --target)
        if [ $# = 1 ] || ! target "$2"; then
            fail "--target takes a target of cmake/targets.txt: $(targets | tr '\n' ' ')"
        fi
        case " $targets " in *" $2 "*) ;; *) targets="$targets $2" ;; esac
        shift
        ;;
    --unsigned) unsigned=--unsigned ;;
    --fresh) fresh=yes ;;
    --pool)
        if [ $# = 1 ] || ! pool=$(cd "$here" && realpath -e -- "$2") || [ ! -d "$pool" ]; then
            fail "--pool takes the folder where the earlier releases are served"
        fi
        shift
        ;;
    -*) fail "$usage" ;;
    *)
        [ -z "$out" ] || fail "$usage"
        out=$1
        ;;
    esac
    shift
done
said=$(host_tools mmdebstrap:mmdebstrap git:git) || fail "$said"
[ -n "$targets" ] || targets=$(targets | tr '\n' ' ')
targets=${targets# }
targets=${targets% }
[ -n "$out" ] || out=$PWD/build-release
out=$(cd "$here" && realpath -m -- "$out")
# A record in DIR that does not fit its grammar is refused with status 2.
said=$(replaceable "$out") || { status=$? && echo "release: $said" >&2 && exit "$status"; }
for name in $targets; do
    build=build-release-$name
    target "$name"
    # What an earlier release put there: a CMake build, or a program and its log.
    [ ! -e "$build" ] || [ -f "$build/CMakeCache.txt" ] ||
        [ -z "$(find "$build" -mindepth 1 ! -name "$target_program" ! -name release.log)" ] ||
        fail "$build is in the way of the release's program of $name, and is none of a release's: move it away"
done

origin=
if [ -z "${SOURCE_DATE_EPOCH+set}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        fail "SOURCE_DATE_EPOCH is not set, and this is no git checkout to take it from"
    origin=", the commit's time,"
fi
case $SOURCE_DATE_EPOCH in
'' | *[!0-9]*) fail "SOURCE_DATE_EPOCH must be a whole number of seconds, not '$SOURCE_DATE_EPOCH'" ;;
esac
# A release dated ahead of the clock is one that apt refuses until then.
if ! said=$(echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH" | inputs_check); then
    [ ${#SOURCE_DATE_EPOCH} -gt 12 ] || origin="$origin $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC'),"
    fail "SOURCE_DATE_EPOCH$origin is $SOURCE_DATE_EPOCH, and the clock says $(date -u '+%F %T UTC'): ${said#*: *: }"
fi
commit=$(git rev-parse --verify -q HEAD) || fail "this is no git checkout: a release is made from a commit"
git diff --quiet HEAD -- || fail "tracked files have uncommitted changes: a release must be a commit"

# shellcheck disable=SC2086 # the fingerprints are words, joined by one space
keys=$(echo ${EVENS_SIGNING_KEY:-} | tr a-f A-F)
url=${EVENS_RELEASE_URL:-}
# The job's inputs: the release's, and each signer's.
inputs=$(job_read inputs | tr ' ' '\n' | while read -r file; do
    # shellcheck disable=SC2086 # the pattern is the layout's
    for each in $file; do [ ! -f "$each" ] || cat "$each"; done
done)
# What the record will name, as its grammar allows it.
export SOURCE_DATE_EPOCH EVENS_SIGNING_KEY="$keys"
printf '%s\n' "$inputs" | while read -r variable field _; do
    case $variable in EVENS_*) [ "$field" != - ] || continue ;; *) continue ;; esac
    # Each is one line: a line end would start another field of the record.
    [ "$(printenv "$variable" | wc -l)" -le 1 ] || fail "$variable holds a line end: each input is one line of text"
    said=$(printf '%s: %s\n' "$field" "$(printenv "$variable")" | inputs_check) || fail "$variable: ${said#*: *: }"
done || exit 1
windows=
for name in $targets; do target "$name" && [ "$target_system" != Windows ] || windows=yes; done
case $url in
'' | https://*) ;;
*)
    [ -z "$windows" ] ||
        echo "release: EVENS_RELEASE_URL, $url, is no https address: the release has no winget manifests, which winget-pkgs takes with https addresses only"
    ;;
esac
said=$(placeholders "$url") || fail "$said"
[ -z "$said" ] || echo "release: $said"

scratch=$(mktemp -d) || fail "no temporary folder can be made (TMPDIR is ${TMPDIR:-unset})"
chmod 755 "$scratch"
mkdir "$scratch/host"
# What the signers started on this host ends with the release.
trap 'stop_root; [ ! -f "$scratch/host/pids" ] || kill $(cat "$scratch/host/pids") 2>/dev/null; rm -rf "$scratch" ${placing:+"$placing"}' EXIT
trap 'exit 130' INT TERM HUP
job=$scratch/release
mkdir "$job"
{ cp "$(job_read script)" "$job/in-root.sh" && printf '%s\n' "$inputs" >"$job/inputs.txt" && job_inputs "$job"; } ||
    fail "writing the job's inputs into $job failed"

# Each signer of the release's signatures lends the root its keys, once it
# has found that they are the publisher's, as the commit holds them, and,
# unless the signatures are left out, that they can sign: all is checked
# before anything is made.
# shellcheck disable=SC2046,SC2086 # the signers and the targets are words
for by in $(layout_get "$(layout_signatures VERSION "$(layout_trusted | cut -d' ' -f1 | paste -s -d, -),url" $targets)" by | sort -u); do
    said=$(host_tools $(tools_of lend "packaging/signers/$by") && sh "packaging/signers/$by/lend" $unsigned "$job" "$scratch/host") ||
        fail "$(printf '%s\n' "$said" | tail -n 1)"
    [ -z "$said" ] || printf '%s\n' "$said" | sed 's/^/release: /'
done
# The sockets that they lend, each mounted at its name in its signer's folder.
for sockets in "$job"/signers/*/sockets; do
    [ ! -f "$sockets" ] || folder=${sockets#"$job"/} awk '{ print substr(ENVIRON["folder"], 1, length(ENVIRON["folder"]) - 7) $0 }' "$sockets"
done >"$scratch/sockets"

said=$(namespaces_usable) || fail "$said"

# The job that the root runs.
git bundle create "$job/src.bundle" HEAD 2>/dev/null
echo "$commit" >"$job/commit"
for name in $targets; do echo "--target $name"; done >"$job/targets"
# The earlier releases' packages, at their paths in the repositories.
mkdir "$job/pool"
if [ -n "$pool" ]; then
    (cd "$pool" && find apt/pool rpm -maxdepth 5 -type f \( -name '*.deb' -o -name '*.rpm' \) 2>/dev/null) |
        while read -r file; do
            mkdir -p "$job/pool/${file%/*}" && cp "$pool/$file" "$job/pool/$file"
        done
    echo "$unsigned --pool /release/pool" >"$job/options"
else
    echo "$unsigned" >"$job/options"
fi
: >"$job/user"

# The root: its architectures are this host's and the packages' foreign ones.
architectures=$(dpkg --print-architecture)$(echo "$packages" | sed -n 's/^[^:]*:/,/p' | sort -u | tr -d '\n')
cache=$(realpath -m -- "${XDG_CACHE_HOME:-$HOME/.cache}/evens")
sum=$(printf '%s\n' "$suite" "$architectures" "$packages" | sha256sum | cut -c1-16)
tarball=$cache/root-$sum.tar
root_log=$scratch/root.log root_says=release
export EVENS_SOCKETS="$scratch/sockets"
# shellcheck disable=SC2016 # the hooks' expressions are the root's
set -- --customize-hook="$job_in" \
    --customize-hook='while read -r at from; do
        : >"$1/release/$at" && mount --bind "$from" "$1/release/$at" || exit 1; done <"$EVENS_SOCKETS"' \
    --customize-hook="$job_run" --customize-hook="$job_out"
if [ -n "$fresh" ] || [ ! -f "$tarball" ]; then
    # shellcheck disable=SC2046 # the host's mirrors are words
    lines=$(sources "$suite $suite-updates $suite-security" $(host_mirrors)) || fail "no root can be made here"
    mkdir -p "$cache"
    echo "release: making a Debian $suite root of $(echo "$packages" | wc -l) packages and what they need, kept as $tarball"
    # The time of each suite's index; then the root, as it is, without the
    # indexes, but with the packages that it was made of. No package of it
    # starts a service, and so mmdebstrap need not put its stand-ins for
    # starting one in the root, which the tarball would then hold.
    # shellcheck disable=SC2016 # the hooks' expressions are the root's
    set -- --variant=apt --architectures="$architectures" --include="$(echo "$packages" | tr '\n' ,)" \
        --aptopt='APT::Install-Recommends "false"' --skip=cleanup/apt/cache --skip=essential/unlink \
        --skip=chroot/start-stop-daemon,chroot/policy-rc.d \
        --customize-hook='mkdir -p "$1/var/lib/evens" && for index in "$1"/var/lib/apt/lists/*_InRelease; do
            sed -n "s/^Codename: //p; s/^Date: //p" "$index" | paste -s -d " "; done | sort >"$1/var/lib/evens/archive-dates"' \
        --customize-hook='tar --numeric-owner --xattrs --xattrs-include="*" --one-file-system --exclude=./dev/* \
            --exclude=./proc --exclude=./sys --exclude=./var/lib/apt/lists/* -C "$1" -cf - . >&3' \
        "$@" "$suite" /dev/null
    # shellcheck disable=SC2086 # each line is one source
    IFS='
' && set -- "$@" $lines && unset IFS
    if ! TMPDIR=$scratch job_root "$job" run_root "$@" 3>"$tarball.$$"; then
        rm -f "$tarball".*
        grep -v '^I: ' "$root_log" | tail -n 50 >&2
        fail "making the release in a new root failed"
    fi
    mv "$tarball.$$" "$tarball"
    roots_kept "$cache"
else
    echo "release: in the Debian $suite root kept as $tarball"
    # The newest used, for the cache's limit, where it may be written.
    touch "$tarball" 2>/dev/null || :
    if ! TMPDIR=$scratch job_root "$job" kept_root "$tarball" "$@"; then
        grep -v '^I: ' "$root_log" | tail -n 50 >&2
        fail "making the release in the root failed"
    fi
fi

for name in $targets; do
    rm -rf "build-release-$name"
    mv "$job/builds/$name" "build-release-$name"
done
place "$out" "$job/out" >"$scratch/placed" || fail "$(cat "$scratch/placed")"
echo "release: $out holds the release of $commit"
