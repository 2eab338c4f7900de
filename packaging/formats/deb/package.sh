# shellcheck shell=sh
# deb_package ROOT NAME ARCH SECTION SUMMARY DESCRIPTION [RECOMMENDS [STATIC]]:
# packs the stage ROOT, with its DEBIAN folder so far, into $out, as the
# Debian package NAME, whose Static-Built-Using is STATIC. Sourced by the packs of Debian packages, after
# tools/lib/packing.sh, which sets what it reads, and never in a condition,
# so that set -e reaches each step.
# shellcheck disable=SC2154 # tools/lib/packing.sh sets them
deb_package() {
    (cd "$1" && find usr -type f | sort | xargs md5sum) >"$1/DEBIAN/md5sums"
    # As dpkg counts it: each file's size in KiB, rounded up, and 1 for each
    # folder.
    size=$(find "$1" -path "$1/DEBIAN" -prune -o \( -type d -printf '1\n' \) -o -printf '%s\n' |
        awk '{ size += $1 == 1 ? 1 : int(($1 + 1023) / 1024) } END { print size }')
    {
        echo "Package: $2"
        echo "Version: $version"
        echo "Architecture: $3"
        [ "$3" != all ] || echo "Multi-Arch: foreign"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $size"
        [ -z "${7-}" ] || echo "Recommends: $7"
        [ -z "${8-}" ] || echo "Static-Built-Using: $8"
        echo "Section: $4"
        for key in Priority Homepage; do echo "$key: $(field "$fields" "$key")"; done
        echo "Description: $5"
        echo "$6" | sed 's/^/ /'
    } >"$1/DEBIAN/control"
    # Dated once all is in the stage: adding DEBIAN dated the stage's own
    # folder too, and dpkg-deb moves only later times down to the epoch.
    chmod 755 "$1/DEBIAN"
    find "$1/DEBIAN" -type f ! -name preinst -exec chmod 644 {} +
    find "$1" -exec touch -h -d "@$epoch" {} +
    SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zgzip -z9 --build "$1" "$out" >/dev/null
}
