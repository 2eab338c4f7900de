# shellcheck shell=sh
# What every packer of packaging/formats has, sourced from the source root
# by its pack with that pack's arguments, BUILD OUT ARCH [KEYS], once
# tools/pack.sh has checked them:
#   build, out, arch, keys  the arguments
#   version, name           the build's version and target
#   epoch                   SOURCE_DATE_EPOCH, which dates every file
#   fields, summary, description, release
#                           packaging/package.txt and its fields
#   maintainer, publisher   EVENS_MAINTAINER and EVENS_PUBLISHER, or the
#                           fields' own
#   work                    a folder of the packer's own, in /tmp whatever
#                           TMPDIR names, since rpmbuild's scripts split
#                           paths at spaces; it goes when the packer ends
#   fail MESSAGE            says why the packing failed, and exits
#   stage KIND PREFIX DIR   see below
# shellcheck disable=SC2034 # the packs read what it sets
build=$1 out=$2 arch=$3 keys=${4-}
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
export LC_ALL=C
fail() { echo "pack: $*" >&2 && exit 1; }
epoch=$SOURCE_DATE_EPOCH
version=$(build_value "$build" CMAKE_PROJECT_VERSION)
name=$(build_value "$build" EVENS_TARGET)
fields=packaging/package.txt
summary=$(field "$fields" Summary) description=$(field "$fields" Description) release=$(field "$fields" Release)
maintainer=${EVENS_MAINTAINER:-$(field "$fields" Maintainer)}
publisher=${EVENS_PUBLISHER:-$(field "$fields" Publisher)}
work=$(env -u TMPDIR mktemp -d)
trap 'rm -rf "$work"' EXIT

# stage KIND PREFIX DIR: installs what a KIND of package holds, the
# program, its manual page and KIND's own component, to PREFIX under DIR;
# then fills in the README of an archive of a release published at
# EVENS_RELEASE_URL, its every <address>, <registry> and <version> (with
# no address, it stays the source's); compresses the manual pages and the
# changelog where a package installs to /usr, and sets every mode and date.
stage() {
    for component in program manual "$1"; do
        DESTDIR=$3 cmake --install "$build" --component "$component" --prefix "$2" >/dev/null ||
            fail "installing $component of $build failed"
    done
    if [ "$1" = archive ] && [ -n "${EVENS_RELEASE_URL:-}" ]; then
        _readme=$3${2%/}/README.md
        { sed 's/<address>/@ADDRESS@/g; s/<registry>/@REGISTRY@/g; s/<version>/@VERSION@/g' "$_readme" >"$work/README.in" &&
            fill_ADDRESS=$EVENS_RELEASE_URL fill_REGISTRY=$(field "$fields" Registry) fill_VERSION=$version \
                awk -f tools/lib/template.awk "$work/README.in" >"$_readme"; } ||
            fail "filling in the archive's README failed"
    fi
    if [ "$2" = /usr ]; then
        find "$3/usr/share/man" "$3/usr/share/doc" -type f ! -name copyright 2>/dev/null |
            while read -r file; do gzip -9 -n "$file" || exit 1; done ||
            fail "compressing the manual pages and the changelog failed"
    fi
    # Folders and programs 755, other files 644, whatever the umask.
    if ! { find "$3" -type d -exec chmod 755 {} + &&
        find "$3" -type f -perm -u+x -exec chmod 755 {} + &&
        find "$3" -type f ! -perm -u+x -exec chmod 644 {} + &&
        find "$3" -exec touch -h -d "@$epoch" {} +; }; then
        fail "setting the modes and dates of $1 failed"
    fi
}
