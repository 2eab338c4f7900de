#!/bin/sh
# Packs a release build: the target's files of packaging/layout.txt, each
# with its .sha256. Each is made by its row's packer, the folder
# packaging/formats/PACKER, whose pack installs the build into a stage of
# its own (cmake --install, a component at a time), sets every mode and
# date there, and packs it with that format's own tool, which the folder's
# tools file names. The files depend on nothing but the build, the
# packaging files and SOURCE_DATE_EPOCH, which dates them all, and the
# installer on the commit too.
# They go into DIR, made for them, only once all are made: a packing that
# fails says why and leaves nothing. EVENS_MAINTAINER names who publishes
# the packages (Debian's Maintainer, RPM's Packager), and EVENS_PUBLISHER
# the installer's publisher.
# With --keys, it packs instead the files that the release's keys add: the
# packages that add the repositories of a signed release, from KEYS, a
# folder that holds the release's keyring and the files that name its
# repositories. The build of a Linux target gives them its version and
# copyright.
# Usage: SOURCE_DATE_EPOCH=SECONDS sh tools/pack.sh [--keys KEYS] BUILD DIR
#   BUILD  a build of a target of cmake/targets.txt, made with
#          cmake/toolchain.cmake
#   DIR    a folder that does not exist, or is empty
set -eu
fail() { echo "pack: $*" >&2; exit 1; }
usage="usage: SOURCE_DATE_EPOCH=SECONDS sh tools/pack.sh [--keys KEYS] BUILD DIR"
keys=
if [ "${1-}" = --keys ]; then
    [ $# = 4 ] || fail "$usage"
    keys=$(realpath -e -- "$2") || fail "there is no folder $2"
    shift 2
fi
[ $# = 2 ] || fail "$usage"
build=$(realpath -e -- "$1") || fail "there is no build $1"
out=$(realpath -m -- "$2")
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/roots.sh
export LC_ALL=C

epoch=${SOURCE_DATE_EPOCH-}
case ${SOURCE_DATE_EPOCH-unset} in
unset) fail "SOURCE_DATE_EPOCH is not set: set it to the commit's time, as \`git log -1 --format=%ct\` prints it" ;;
'' | *[!0-9]*) fail "SOURCE_DATE_EPOCH is \"$epoch\", which is not a date: set it to a whole number of seconds since 1970" ;;
esac
[ ! -e "$out" ] || [ -z "$(ls -A "$out")" ] || fail "$out is not empty: packing makes a folder of its own"
[ -f "$build/CMakeCache.txt" ] || fail "$build is no CMake build"
name=$(build_value "$build" EVENS_TARGET)
version=$(build_value "$build" CMAKE_PROJECT_VERSION)
if [ -z "$name" ] || ! target "$name"; then
    fail "$build is no build of a release target: configure it with -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake"
fi

# The changelog starts with this version, and the packages say so.
top=$(sed -n '1s/^evens (\([^)]*\)) .*/\1/p' packaging/changelog)
[ "$top" = "$version" ] ||
    fail "packaging/changelog starts with ${top:-no entry of evens}, not with $version, the version of project(): add its entry"

# The files that a target's build makes with the packers of
# packaging/formats, those that have a pack; with --keys, those that the
# keys add. A kind of file whose folder makes it is made from the release,
# not here.
files=$(layout_get "$(layout_files "$version" "" "$name")" "packer arch name" packer!=-)
if [ -n "$keys" ]; then
    files=$(layout_get "$(layout_files "$version" key,url "$name")" "packer arch name" packer!=- |
        grep -v -x -F "$files" || true)
fi
files=$(echo "$files" |
    while read -r packer arch file; do [ ! -f "packaging/formats/$packer/pack" ] || echo "$packer $arch $file"; done)
[ -n "$files" ] || fail "the layout has nothing to pack for $name"
tools=$(echo "$files" | while read -r packer _; do tools_of pack "packaging/formats/$packer" || exit 1; done) ||
    fail "the tools that packing $name needs cannot be read"
# shellcheck disable=SC2086 # the tools are words
said=$(host_tools cmake:cmake $tools) || fail "packing $name: $said"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/out"
while read -r packer arch file; do
    sh "packaging/formats/$packer/pack" "$build" "$tmp/out/$file" "$arch" "$keys" || fail "packing $file failed"
    (cd "$tmp/out" && sha256sum "$file" >"$file.sha256")
done <<END
$files
END
mkdir -p "$out"
mv "$tmp/out"/* "$out/"
