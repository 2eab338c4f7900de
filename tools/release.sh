#!/bin/sh
# Makes the release from a clean git checkout. For every target of
# cmake/targets.txt, or each one named with --target, it builds the program
# from scratch in build-release-NAME, runs the whole case table against it
# and packs it (tools/pack.sh); then it lays the release out as
# packaging/layout.txt says: the archives and packages, each with its
# .sha256, SHA256SUMS and the build record, evens-VERSION.build-record, which
# tools/verify.sh checks by making it all again. The release goes into DIR
# (build-release in the source root) once it is whole: DIR may be missing,
# empty, or hold an earlier release and nothing else, which it replaces.
#
# With EVENS_SIGNING_KEY set to the fingerprints of the publisher's keys, the
# release also holds their public keys, an apt repository of its Debian
# packages and a dnf repository of its RPM packages, and with
# EVENS_RELEASE_URL set, the address where the folder is served,
# evens.sources and evens.repo, which add those repositories; and it is
# signed as the layout's signatures say. --unsigned leaves out the
# signatures only, and needs no secret key: it makes what verify compares.
# --packages writes the Debian packages that making the release needs.
# Usage: sh tools/release.sh [--target NAME]... [--unsigned] [DIR]
#        sh tools/release.sh --packages
set -eu
fail() { echo "release: $*" >&2; exit 1; }
here=$PWD
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/signing.sh
. tools/lib/repositories.sh
export LC_ALL=C

# What every build needs besides each target's own packages.
tools="cmake make tar gzip zip dpkg dpkg-dev rpm createrepo-c binutils strace bsdutils git gpg apt-utils"
packages() { # packages NAME...: the Debian packages that making NAME... needs
    for name; do
        target "$name"
        echo "$target_packages"
    done | tr ' ' '\n'
    echo "$tools" | tr ' ' '\n'
}

usage="usage: sh tools/release.sh [--target NAME]... [--unsigned] [DIR]"
targets='' out='' unsigned=
while [ $# -gt 0 ]; do
    case $1 in
    --packages)
        # shellcheck disable=SC2046 # the names are words
        packages $(targets) | sort -u
        exit 0
        ;;
    --target)
        if [ $# = 1 ] || ! target "$2"; then
            fail "--target takes a target of cmake/targets.txt: $(targets | tr '\n' ' ')"
        fi
        case " $targets " in *" $2 "*) ;; *) targets="$targets $2" ;; esac
        shift
        ;;
    --unsigned) unsigned=yes ;;
    -*) fail "$usage" ;;
    *)
        [ -z "$out" ] || fail "$usage"
        out=$1
        ;;
    esac
    shift
done
[ -n "$targets" ] || targets=$(targets | tr '\n' ' ')
targets=${targets# }
targets=${targets% }
[ -n "$out" ] || out=$PWD/build-release
out=$(cd "$here" && realpath -m -- "$out")
said=$(replaceable "$out") || fail "$said"

if [ -z "${SOURCE_DATE_EPOCH+set}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        fail "SOURCE_DATE_EPOCH is not set, and this is no git checkout to take it from"
fi
case $SOURCE_DATE_EPOCH in
'' | *[!0-9]*) fail "SOURCE_DATE_EPOCH must be a whole number of seconds, not '$SOURCE_DATE_EPOCH'" ;;
esac
epoch=$SOURCE_DATE_EPOCH
# The programs are built without it, so that none can depend on it: only
# packing dates what it packs.
unset SOURCE_DATE_EPOCH
commit=$(git rev-parse --verify -q HEAD) || fail "this is no git checkout: a release is made from a commit"
git diff --quiet HEAD -- || fail "tracked files have uncommitted changes: a release must be a commit"

mkdir -p "$(dirname "$out")"
new=$(mktemp -d "$out.XXXXXX")
scratch=$(mktemp -d)
trap 'rm -rf "$new" "$scratch"' EXIT
chmod "$(umask -S)" "$new"
# What the tools leave in the temporary folder goes with the rest.
mkdir "$scratch/tmp"
export TMPDIR="$scratch/tmp"

# The keys, each of which the publisher has committed, and, unless the
# signatures are left out, can sign with: all is checked before anything is
# built.
# shellcheck disable=SC2086 # the fingerprints are words, joined by one space
keys=$(echo ${EVENS_SIGNING_KEY:-} | tr a-f A-F)
url=${EVENS_RELEASE_URL:-}
has=
if [ -n "$keys" ]; then
    has=key
    mkdir -m 700 "$scratch/public"
    published "$commit" "$scratch/public" >"$scratch/published"
    for key in $keys; do
        case $key in
        *[!0-9A-F]*) fail "EVENS_SIGNING_KEY holds $key, which is no fingerprint" ;;
        esac
        [ ${#key} = 40 ] || fail "EVENS_SIGNING_KEY holds $key, which is no whole fingerprint"
        grep -qx "$key" "$scratch/published" ||
            fail "the key $key is not one of the publisher's keys in doc/signing-keys.asc, as committed"
        [ -n "$unsigned" ] || said=$(usable "$key") || fail "$said"
    done
    case $url in
    *[[:space:]]*) fail "EVENS_RELEASE_URL must be an address, with no spaces: '$url'" ;;
    '') ;;
    http://* | https://*) has=key,url ;;
    *) fail "EVENS_RELEASE_URL must be an http or https address, not '$url'" ;;
    esac
else
    echo "release: EVENS_SIGNING_KEY is not set: the release will not be signed, and has no repository"
fi

# Each target built, tested and packed, unsigned. A signature inside a file
# would come next: the programs' before the packing, the packages' after.
jobs=$(nproc)
version=
for name in $targets; do
    build=build-release-$name
    log=$build/release.log
    [ ! -e "$build" ] || [ -f "$build/CMakeCache.txt" ] ||
        fail "$build is in the way of the release's build of $name, and is no build: move it away"
    rm -rf "$build"
    mkdir "$build"
    # The generator is named, so that CMAKE_GENERATOR changes nothing.
    if ! { cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake \
        -DEVENS_TARGET="$name" -DCMAKE_BUILD_TYPE=MinSizeRel -DEVENS_STRIP=ON &&
        cmake --build "$build" -j "$jobs" &&
        ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error &&
        SOURCE_DATE_EPOCH=$epoch sh tools/pack.sh "$build" "$scratch/packed-$name"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "making $name failed; $log holds all that it said"
    fi
    ! grep -h '\*\*\*Skipped' "$log" >&2 || fail "$name: a test was skipped; a release runs every one"
    version=${version:-$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")}
    cp "$scratch/packed-$name"/* "$new/"
    echo "release: $name: $(sed -n 's/^.*tests passed, 0 tests failed out of /tested /p' "$log") cases;" \
        "packed $(cd "$scratch/packed-$name" && find . -type f ! -name '*.sha256' | sed 's|^\./||' | sort | tr '\n' ' ')"
done

# shellcheck disable=SC2086 # the targets are words
files=$(layout_files "$version" "$has" $targets)
# shellcheck disable=SC2046 # the names are words
(cd "$new" && sha256sum $(echo "$files" | awk '$4 == "sums" { print $6 }' | sort)) >"$new/SHA256SUMS"

# What a signed release holds besides: the publisher's public keys, every
# one that is committed, so that a new one reaches users before it signs;
# the repositories; and the files that add them.
if [ -n "$keys" ]; then
    GNUPGHOME=$scratch/public gpg --batch --export --export-options export-minimal \
        >"$new/$(layout_path keyring "$files")"
    GNUPGHOME=$scratch/public gpg --batch --armor --export --export-options export-minimal \
        >"$new/$(layout_path keyring-armour "$files")"
    armour=$new/$(layout_path keyring-armour "$files")
    if [ -n "$(layout_path apt-release "$files")" ]; then
        apt_repository "$new" "$epoch" "$files"
        [ -z "$url" ] || apt_sources "$url" "$armour" "$files" >"$new/$(layout_path apt-sources "$files")"
    fi
    if [ -n "$(layout_path rpm-index "$files")" ]; then
        rpm_repository "$new" "$epoch" "$files"
        [ -z "$url" ] || rpm_repo "$url" "$files" >"$new/$(layout_path dnf-repo "$files")"
    fi
fi

# The packages: the ones that the table names for each target, the tools of
# every build, and the essential ones, with all that they depend on.
architecture=$(dpkg --print-architecture)
dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    sed -n 's/^ii *\t//p' >"$scratch/installed"
# shellcheck disable=SC2086 # the targets are words
awk -v native="$architecture" -v roots="$(packages $targets | sort -u | tr '\n' ' ')" -f tools/lib/closure.awk \
    "$scratch/installed" >"$scratch/closure" || fail "the packages of the release are not all installed"
sort -o "$scratch/closure" "$scratch/closure"

# tools/verify.sh installs these very versions, and Debian's mirrors keep only
# the newest of each: say which ones the apt sources here no longer serve.
if ! sed 's/ (= \(.*\))$/=\1/' "$scratch/closure" | xargs apt-get install -s -q >"$scratch/apt" 2>&1; then
    grep '^E:' "$scratch/apt" | grep -v "^E: Version '.*' for '.*' was not found$" >&2 &&
        fail "apt could not tell which of these versions its sources serve"
    sed -n "s/^E: Version '\(.*\)' for '\(.*\)' was not found$/  \2=\1/p" "$scratch/apt" |
        sed '1s/^/release: warning: the apt sources here no longer serve what this host has of\n/
            $s/$/\nso the record cannot be verified from them: upgrade those first/' >&2
fi

# The record names every file of the release but the signatures, which are
# made after it and carry the time when they are made; its fields are the
# layout's.
# shellcheck disable=SC2034 # the layout's field rows name these
{
    . /etc/os-release
    origin=$ID distribution=$VERSION_CODENAME distribution_release=$(cat /etc/debian_version)
    maintainer=${EVENS_MAINTAINER:-$(field packaging/package.txt Maintainer)}
    checksums=$(cd "$new" && find . -type f | sed 's|^\./||' | sort | while read -r file; do
        echo "$(sha256sum <"$file" | cut -d' ' -f1) $(wc -c <"$file") $file"
    done)
    packages=$(sed '$!s/$/,/' "$scratch/closure")
}
record=$new/$(layout_path record "$files")
layout_fields | while read -r field form value; do
    case $form in
    text) echo "$field: $value" ;;
    line) eval "value=\$$value" && echo "$field:${value:+ $value}" ;;
    lines) echo "$field:" && eval "printf '%s\n' \"\$$value\"" | sed '/^$/d; s/^/ /' ;;
    esac
done >"$scratch/record"
mv "$scratch/record" "$record"

if [ -n "$keys" ] && [ -z "$unsigned" ]; then
    # shellcheck disable=SC2086 # the targets are words
    layout_signatures "$version" "$has" $targets | while read -r signature how signed; do
        # shellcheck disable=SC2086 # the keys are words
        sign "$how" "$new/$signed" "$new/$signature" $keys || fail "signing $signed failed"
    done
fi
said=$(replace "$out" "$new") || fail "$said"
echo "release: $out holds the release of $commit"
