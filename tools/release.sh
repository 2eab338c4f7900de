#!/bin/sh
# Makes the release from a clean git checkout. For every target of
# cmake/targets.txt, or each one named with --target, it builds the program
# from scratch, runs the whole case table against it and packs it; then it
# gathers what each packs, with its .sha256, into one folder (DIR, or
# build-release in the source root), beside SHA256SUMS and the build record
# evens-VERSION.buildinfo, which tools/verify.sh checks by making it all again.
# --packages writes the Debian packages that making the release needs.
# Usage: sh tools/release.sh [--target NAME]... [DIR]
#        sh tools/release.sh --packages
set -eu
fail() { echo "release: $*" >&2; exit 1; }
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
. tools/targets.sh
export LC_ALL=C

# What every build needs besides each target's own packages.
tools="cmake make tar gzip zip dpkg dpkg-dev binutils strace bsdutils git"
packages() { # packages NAME...: the Debian packages that making NAME... needs
    for name; do
        target "$name"
        echo $target_packages
    done | tr ' ' '\n'
    echo $tools | tr ' ' '\n'
}

targets=
out=
while [ $# -gt 0 ]; do
    case $1 in
    --packages) packages $(targets) | sort -u; exit 0 ;;
    --target)
        [ $# -gt 1 ] && target "$2" ||
            fail "--target takes a target of cmake/targets.txt: $(targets | tr '\n' ' ')"
        targets="$targets $2"
        shift 2
        ;;
    -*) fail "usage: sh tools/release.sh [--target NAME]... [DIR]" ;;
    *) [ -z "$out" ] && out=$1 || fail "usage: sh tools/release.sh [--target NAME]... [DIR]"; shift ;;
    esac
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
trap 'rm -rf "$new"' EXIT
chmod "$(umask -S)" "$new"
jobs=$(nproc)
for name in $targets; do
    build=build-release-$name
    log=$build/release.log
    rm -rf "$build"
    mkdir "$build"
    # The generator is named, so that CMAKE_GENERATOR changes nothing.
    if ! { cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake \
        -DEVENS_TARGET="$name" -DCMAKE_BUILD_TYPE=MinSizeRel -DEVENS_STRIP=ON \
        ${EVENS_DEB_MAINTAINER:+"-DEVENS_DEB_MAINTAINER=$EVENS_DEB_MAINTAINER"} &&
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
        echo "$file" >>"$new/.files"
    done
    echo "release: $name: $(sed -n 's/^.*tests passed, 0 tests failed out of /tested /p' "$log") cases; packed $(echo $files)"
done

# Fields that the builds have: all have the version; those with a Debian
# package, its Maintainer.
cache() { sed -n "s/^$1:[A-Z]*=//p" "build-release-$2/CMakeCache.txt"; }
version= maintainer=
for name in $targets; do
    version=${version:-$(cache CMAKE_PROJECT_VERSION "$name")}
    maintainer=${maintainer:-$(cache EVENS_DEB_MAINTAINER "$name")}
done

# The packages: the ones that the table names for each target, the tools of
# every build, and the essential ones, with all that they depend on.
arch=$(dpkg --print-architecture)
dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    sed -n 's/^ii *\t//p' >"$new/.installed"
awk -v native="$arch" -v roots="$(packages $targets | sort -u | tr '\n' ' ')" -f tools/closure.awk \
    "$new/.installed" >"$new/.closure" || fail "the packages of the release are not all installed"

# tools/verify.sh installs these very versions, and Debian's mirrors keep only
# the newest of each: say which ones the apt sources here no longer serve.
sed 's/ (= \(.*\))$/=\1/' "$new/.closure" | xargs apt-get install -s -q >"$new/.apt" 2>&1 ||
    sed -n "s/^E: Version '\(.*\)' for '\(.*\)' was not found$/\2=\1/p" "$new/.apt" |
    sed '1s/^/release: warning: the apt sources here no longer serve what this host has of\n/
        $s/$/\nso the record cannot be verified from them: upgrade those first/' >&2

. /etc/os-release
sort -o "$new/.files" "$new/.files"
sort -o "$new/.closure" "$new/.closure"
(cd "$new" && xargs sha256sum <.files >SHA256SUMS)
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
    echo "Deb-Maintainer: $maintainer"
    echo "Checksums-Sha256:"
    while read -r file; do
        echo " $(sha256sum <"$new/$file" | cut -d' ' -f1) $(wc -c <"$new/$file") $file"
    done <"$new/.files"
    echo "Installed-Build-Depends:"
    sed '$!s/$/,/; s/^/ /' "$new/.closure"
} >"$new/evens-$version.buildinfo"
rm "$new/.files" "$new/.installed" "$new/.closure" "$new/.apt"
mv "$new" "$out"
echo "release: $out holds the release of $commit"
