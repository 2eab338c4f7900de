#!/bin/sh
# Makes the release from a clean git checkout. For every target of
# cmake/targets.txt, or each one named with --target, it builds the program
# from scratch, runs the whole case table against it and packs it; then it
# gathers what each packs, with its .sha256, into one folder (DIR, or
# build-release in the source root), beside SHA256SUMS and the build record
# evens-VERSION.buildinfo, which tools/verify.sh checks by making it all again.
#
# With EVENS_SIGNING_KEY set to the fingerprints of the publisher's keys, the
# release also holds their public keys, an apt repository of its Debian
# packages and a dnf repository of its RPM packages, and with
# EVENS_RELEASE_URL set, the address where the folder is served,
# evens.sources and evens.repo, which add those repositories; and it is
# signed: SHA256SUMS.asc and the repositories' indexes. --unsigned leaves out the
# signatures only, and needs no secret key: it makes what verify compares.
# --packages writes the Debian packages that making the release needs.
# Usage: sh tools/release.sh [--target NAME]... [--unsigned] [DIR]
#        sh tools/release.sh --packages
set -eu
fail() { echo "release: $*" >&2; exit 1; }
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
. tools/targets.sh
. tools/signing.sh
. tools/repositories.sh
export LC_ALL=C

# What every build needs besides each target's own packages.
tools="cmake make tar gzip zip dpkg dpkg-dev rpm createrepo-c binutils strace bsdutils git gpg apt-utils"
packages() { # packages NAME...: the Debian packages that making NAME... needs
    for name; do
        target "$name"
        echo $target_packages
    done | tr ' ' '\n'
    echo $tools | tr ' ' '\n'
}

usage="usage: sh tools/release.sh [--target NAME]... [--unsigned] [DIR]"
targets= out= unsigned=
while [ $# -gt 0 ]; do
    case $1 in
    --packages) packages $(targets) | sort -u; exit 0 ;;
    --target)
        [ $# -gt 1 ] && target "$2" ||
            fail "--target takes a target of cmake/targets.txt: $(targets | tr '\n' ' ')"
        targets="$targets $2"
        shift
        ;;
    --unsigned) unsigned=yes ;;
    -*) fail "$usage" ;;
    *) [ -z "$out" ] && out=$1 || fail "$usage" ;;
    esac
    shift
done
[ -n "$targets" ] || targets=$(targets | tr '\n' ' ')
out=$(cd "$here" && realpath -m "${out:-$root/build-release}")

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

# Nothing of an earlier release stays to pass for this one's result, which is
# made beside it and takes its place only when whole.
rm -rf "$out"
new=$(mktemp -d "$out.XXXXXX")
scratch=$(mktemp -d)
trap 'rm -rf "$new" "$scratch"' EXIT
chmod "$(umask -S)" "$new"

# The keys, each of which the publisher has committed, and, unless the
# signatures are left out, can sign with: all is checked before anything is
# built.
keys=$(echo ${EVENS_SIGNING_KEY:-} | tr a-f A-F)
url=${EVENS_RELEASE_URL:-}
if [ -n "$keys" ]; then
    mkdir -m 700 "$scratch/public"
    published "$commit" "$scratch/public" >"$scratch/published"
    for key in $keys; do
        case $key in
        *[!0-9A-F]*) fail "EVENS_SIGNING_KEY holds $key, which is no fingerprint" ;;
        esac
        [ ${#key} = 40 ] || fail "EVENS_SIGNING_KEY holds $key, which is no whole fingerprint"
        grep -qx "$key" "$scratch/published" ||
            fail "the key $key is not one of the publisher's keys in doc/signing-keys.asc, as committed"
        [ -n "$unsigned" ] || usable "$key"
    done
    case $url in
    *[[:space:]]*) fail "EVENS_RELEASE_URL must be an address, with no spaces: '$url'" ;;
    '' | http://* | https://*) ;;
    *) fail "EVENS_RELEASE_URL must be an http or https address, not '$url'" ;;
    esac
else
    echo "release: EVENS_SIGNING_KEY is not set: the release will not be signed, and has no repository"
fi

jobs=$(nproc)
debs= rpms=
for name in $targets; do
    build=build-release-$name
    log=$build/release.log
    rm -rf "$build"
    mkdir "$build"
    # The generator is named, so that CMAKE_GENERATOR changes nothing.
    if ! { cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake \
        -DEVENS_TARGET="$name" -DCMAKE_BUILD_TYPE=MinSizeRel -DEVENS_STRIP=ON \
        ${EVENS_MAINTAINER:+"-DEVENS_MAINTAINER=$EVENS_MAINTAINER"} &&
        cmake --build "$build" -j "$jobs" &&
        ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error &&
        SOURCE_DATE_EPOCH=$epoch cpack --config "$build/CPackConfig.cmake" -B "$build"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "making $name failed; $log holds all that it said"
    fi
    ! grep -h '\*\*\*Skipped' "$log" >&2 || fail "$name: a test was skipped; a release runs every one"
    files=$(cat "$build/artefacts.txt")
    [ -n "$files" ] || fail "$name packed nothing"
    for file in $files; do
        (cd "$build" && sha256sum --check --quiet "$file.sha256") ||
            fail "$build/$file does not match its checksum"
        cp "$build/$file" "$build/$file.sha256" "$new"
        echo "$file" >>"$scratch/files"
    done
    target "$name"
    debs="$debs${target_deb:+ $target_deb}" rpms="$rpms$target_rpm"
    echo "release: $name: $(sed -n 's/^.*tests passed, 0 tests failed out of /tested /p' "$log") cases; packed $(echo $files)"
done
sort -o "$scratch/files" "$scratch/files"
(cd "$new" && xargs sha256sum <"$scratch/files" >SHA256SUMS)

# Fields that the builds have: all have the version; those with a Debian
# package, its Maintainer.
cache() { sed -n "s/^$1:[A-Z]*=//p" "build-release-$2/CMakeCache.txt"; }
version= maintainer=
for name in $targets; do
    version=${version:-$(cache CMAKE_PROJECT_VERSION "$name")}
    maintainer=${maintainer:-$(cache EVENS_MAINTAINER "$name")}
done

# What a signed release holds besides: the publisher's public keys, every
# one that is committed, so that a new one reaches users before it signs;
# the repositories; and the files that add them.
if [ -n "$keys" ]; then
    GNUPGHOME=$scratch/public gpg --batch --export --export-options export-minimal \
        >"$new/evens-archive-keyring.pgp"
    GNUPGHOME=$scratch/public gpg --batch --armor --export --export-options export-minimal \
        >"$new/evens-archive-keyring.asc"
    if [ -n "$debs" ]; then
        apt_repository "$new" "$epoch" $debs
        [ -z "$url" ] || apt_sources "$url" "$new/evens-archive-keyring.asc" >"$new/evens.sources"
    fi
    if [ -n "$rpms" ]; then
        rpm_repository "$new" "$epoch"
        [ -z "$url" ] || rpm_repo "$url" >"$new/evens.repo"
    fi
fi

# The packages: the ones that the table names for each target, the tools of
# every build, and the essential ones, with all that they depend on.
arch=$(dpkg --print-architecture)
dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    sed -n 's/^ii *\t//p' >"$scratch/installed"
awk -v native="$arch" -v roots="$(packages $targets | sort -u | tr '\n' ' ')" -f tools/closure.awk \
    "$scratch/installed" >"$scratch/closure" || fail "the packages of the release are not all installed"
sort -o "$scratch/closure" "$scratch/closure"

# tools/verify.sh installs these very versions, and Debian's mirrors keep only
# the newest of each: say which ones the apt sources here no longer serve.
sed 's/ (= \(.*\))$/=\1/' "$scratch/closure" | xargs apt-get install -s -q >"$scratch/apt" 2>&1 ||
    sed -n "s/^E: Version '\(.*\)' for '\(.*\)' was not found$/\2=\1/p" "$scratch/apt" |
    sed '1s/^/release: warning: the apt sources here no longer serve what this host has of\n/
        $s/$/\nso the record cannot be verified from them: upgrade those first/' >&2

# The record names every file of the release but the signatures, which are
# made after it and carry the time when they are made.
. /etc/os-release
{
    echo "Format: 1.0"
    echo "Source: evens"
    echo "Version: $version"
    echo "Commit: $commit"
    echo "Source-Date-Epoch: $epoch"
    echo "Build-Origin: $ID"
    echo "Build-Distribution: $VERSION_CODENAME"
    echo "Build-Release: $(cat /etc/debian_version)"
    echo "Build-Architecture: $arch"
    echo "Build-Targets:$(printf ' %s' $targets)"
    echo "Maintainer: $maintainer"
    echo "Signing-Keys: $(echo $keys)"
    echo "Release-URL: $url"
    echo "Checksums-Sha256:"
    (cd "$new" && find . -type f | sed 's|^\./||' | sort) | while read -r file; do
        echo " $(sha256sum <"$new/$file" | cut -d' ' -f1) $(wc -c <"$new/$file") $file"
    done
    echo "Installed-Build-Depends:"
    sed '$!s/$/,/; s/^/ /' "$scratch/closure"
} >"$scratch/record"
mv "$scratch/record" "$new/evens-$version.buildinfo"

if [ -n "$keys" ] && [ -z "$unsigned" ]; then
    sign --detach-sign "$new/SHA256SUMS" "$new/SHA256SUMS.asc"
    if [ -d "$new/apt" ]; then
        sign --clearsign "$new/apt/dists/stable/Release" "$new/apt/dists/stable/InRelease"
        sign --detach-sign "$new/apt/dists/stable/Release" "$new/apt/dists/stable/Release.gpg"
    fi
    [ ! -d "$new/rpm" ] || sign --detach-sign "$new/rpm/repodata/repomd.xml" "$new/rpm/repodata/repomd.xml.asc"
fi
mv "$new" "$out"
echo "release: $out holds the release of $commit"
