#!/bin/sh
# Makes the whole release from a clean git checkout: runs the release workflow
# of every target in cmake/targets.txt, from scratch, and gathers what each
# packs, with its .sha256, into one folder (DIR, or build-release in the source
# root), beside SHA256SUMS and the build record evens-VERSION.buildinfo, which
# tools/verify.sh checks by building it all again.
# Usage: sh tools/release.sh [DIR]
set -eu
fail() { echo "release: $*" >&2; exit 1; }
out=$(realpath -m "${1:-$(dirname "$0")/../build-release}")
cd "$(dirname "$0")/.."
export LC_ALL=C

if [ -z "${SOURCE_DATE_EPOCH+set}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        fail "SOURCE_DATE_EPOCH is not set, and this is no git checkout to take it from"
fi
case $SOURCE_DATE_EPOCH in
'' | *[!0-9]*) fail "SOURCE_DATE_EPOCH must be a whole number of seconds, not '$SOURCE_DATE_EPOCH'" ;;
esac
export SOURCE_DATE_EPOCH
commit=$(git rev-parse --verify -q HEAD) || fail "this is no git checkout: a release is made from a commit"
git diff --quiet HEAD -- || fail "tracked files have uncommitted changes: a release must be a commit"

# Every target of the table, each of which must have its workflow.
presets=$(cmake --list-presets=workflow)
targets=
for name in $(sed 's/#.*//' cmake/targets.txt | awk 'NF { print $1 }'); do
    printf '%s\n' "$presets" | grep -qx " *\"release-$name\"" ||
        fail "cmake/targets.txt names $name, which has no workflow preset release-$name"
    targets="$targets $name"
done

# Nothing of an earlier release stays to pass for this one's result, which is
# made beside it and takes its place only when whole.
rm -rf "$out"
new=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$new"' EXIT
chmod "$(umask -S)" "$new"
for name in $targets; do
    rm -rf "build-release-$name"
    cmake --workflow --preset "release-$name"
    files=$(cat "build-release-$name/artefacts.txt")
    [ -n "$files" ] || fail "release-$name packed nothing"
    for file in $files; do
        (cd "build-release-$name" && sha256sum --check --quiet "$file.sha256") ||
            fail "build-release-$name/$file does not match its checksum"
        cp "build-release-$name/$file" "build-release-$name/$file.sha256" "$new"
        echo "$file" >>"$new/.files"
    done
done
first=${targets# }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build-release-${first%% *}/CMakeCache.txt")
# The packages' Maintainer field, which EVENS_DEB_MAINTAINER may have set.
maintainer=$(sed -n 's/^EVENS_DEB_MAINTAINER:STRING=//p' "build-release-${first%% *}/CMakeCache.txt")

# The packages: the ones that the table names for each target, the tools of
# every build, and the essential ones, with all that they depend on.
packages=$(for name in $targets; do
    awk -v name="$name" '$1 == name { for (i = 8; i <= NF; i++) print $i }' cmake/targets.txt
done)
tools="cmake make tar gzip zip dpkg dpkg-dev binutils strace bsdutils git"
arch=$(dpkg --print-architecture)
dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    sed -n 's/^ii *\t//p' >"$new/.installed"
awk -v native="$arch" -v roots="$(echo $packages $tools)" -f tools/closure.awk \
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
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
    echo "Build-Origin: $ID"
    echo "Build-Distribution: $VERSION_CODENAME"
    echo "Build-Release: $(cat /etc/debian_version)"
    echo "Build-Architecture: $arch"
    echo "Build-Targets:$targets"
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
