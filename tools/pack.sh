#!/bin/sh
# Packs a release build: the target's files of packaging/layout.txt, each
# with its .sha256. For each kind of package it installs the build once
# into a stage of its own (cmake --install, a component at a time), sets
# every mode and date there, and packs it with that format's own tool: tar
# and gzip, zip, dpkg-deb, rpmbuild, wixl. The files depend on nothing but
# the build, the packaging files and SOURCE_DATE_EPOCH, which dates them
# all, and the installer on the commit too.
# They go into DIR, made for them, only once all are made: a packing that
# fails says why and leaves nothing. EVENS_MAINTAINER names who publishes
# the packages (Debian's Maintainer, RPM's Packager), and EVENS_PUBLISHER
# the installer's publisher.
# With --keys, it packs instead the packages that add the repositories of a
# signed release, from KEYS, a folder that holds the release's keyring and
# the files that name its repositories: the keyring package for apt, the
# release package for dnf. The build of a Linux target gives them its
# version and copyright.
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

if [ -z "$keys" ]; then
    # A kind of file whose folder makes it is made from the release, not here.
    files=$(layout_files "$version" "" "$name" | awk '$5 != "-" { print $5, $3, $6 }' |
        while read -r packer arch file; do [ -f "packaging/formats/$packer/make" ] || echo "$packer $arch $file"; done)
else
    all=$(layout_files "$version" key,url "$name")
    files=$(echo "$all" | awk '$5 == "keyring" || $5 == "release" { print $5, $3, $6 }')
    for role in keyring keyring-armour apt-sources dnf-repo; do
        [ -f "$keys/$(layout_path $role "$all")" ] ||
            fail "$keys has no $(layout_path $role "$all"), which the packages of the repositories hold"
    done
fi
[ -n "$files" ] || fail "the layout has nothing to pack for $name"
for tool in cmake $(echo "$files" | awk '{ print $1 }' | sort -u | sed '
    s/^tar$/tar gzip/; s/^deb$/dpkg-deb gzip/; s/^rpm$/rpmbuild gzip/; s/^msi$/wixl msiinfo msibuild faketime git/
    s/^keyring$/dpkg-deb gzip/; s/^release$/rpmbuild/'); do
    command -v "$tool" >/dev/null || fail "packing $name needs $tool, which is not installed"
done

tmp=$(mktemp -d)
rpmtop=
trap 'rm -rf "$tmp" ${rpmtop:+"$rpmtop"}' EXIT
mkdir "$tmp/out"
# The packages' fields.
fields=packaging/package.txt
summary=$(field $fields Summary) description=$(field $fields Description) release=$(field $fields Release)
maintainer=${EVENS_MAINTAINER:-$(field $fields Maintainer)}
publisher=${EVENS_PUBLISHER:-$(field $fields Publisher)}

# stage KIND PREFIX DESTDIR: installs what a KIND of package holds, the
# program, its manual page and KIND's own component, to PREFIX under
# DESTDIR; then compresses the manual pages and the changelog where a
# package installs to /usr, and sets every mode and date.
stage() {
    for component in program manual "$1"; do
        DESTDIR=$3 cmake --install "$build" --component "$component" --prefix "$2" >/dev/null ||
            fail "installing $component of $build failed"
    done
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

# The packers: each makes one file, $tmp/out/FILE, from its stage, and
# fails if a step does (set -e does not reach into them).
pack_tar() { # pack_tar FILE
    folder=${1%.tar.gz}
    stage archive "/$folder" "$tmp/tar"
    tar --create --file="$tmp/tar.tar" --directory="$tmp/tar" --format=gnu --sort=name \
        --owner=0 --group=0 --numeric-owner --mtime="@$epoch" "$folder" &&
        gzip -n <"$tmp/tar.tar" >"$tmp/out/$1"
}

pack_zip() { # pack_zip FILE: zip stores local times, the same everywhere in UTC
    folder=${1%.zip}
    stage archive "/$folder" "$tmp/zip"
    (cd "$tmp/zip" && find "$folder" -type f | sort | TZ=UTC0 zip -q -X "$tmp/out/$1" -@)
}

# guid TEXT: a GUID made of TEXT's checksum, the same for the same TEXT
guid() {
    printf '%s' "$1" | sha256sum | tr a-f A-F | sed 's/^\(.\{8\}\)\(.\{4\}\)\(.\{4\}\)\(.\{4\}\)\(.\{12\}\).*/\1-\2-\3-\4-\5/'
}

# file_version: the version of four numbers, as the program's version
# resource has it (CMakeLists.txt), which the installer's File table gives:
# wixl writes none
file_version() {
    echo "$version" | awk -F. '{ for (i = NF + 1; i <= 4; i++) $i = 0; print }' OFS=.
}

# pack_msi FILE: wixl writes the clock's time into the installer, a random
# package code, and a random key for its PATH row: it runs with the clock
# stopped at the commit's time, under faketime (which leaves the files' own
# times alone, which the cabinet holds), and the package code, made of the
# commit, and the key, made of the version, go in after it. The installer is
# made twice, a second apart, and must be the same both times.
pack_msi() {
    [ -d "$tmp/msi" ] || stage archive /evens "$tmp/msi"
    commit=$(git rev-parse --verify -q HEAD) || { echo "the installer's package code is made of the commit: pack a git checkout" >&2 && return 1; }
    clock=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
    wxs=$PWD/packaging/evens.wxs homepage=$(field $fields Homepage)
    for run in 1 2; do
        [ $run = 1 ] || sleep 1
        (cd "$tmp/msi/evens" && NO_FAKE_STAT=1 TZ=UTC0 faketime -f "$clock" wixl -a x64 -D Version="$version" \
            -D ProductCode="$(guid "evens product $version")" -D Publisher="$publisher" \
            -D Summary="$summary" -D Homepage="$homepage" \
            -o "$tmp/msi/$run.msi" "$wxs" 2>"$tmp/msi/wixl.log") ||
            { cat "$tmp/msi/wixl.log" >&2; return 1; }
        random=$(msiinfo export "$tmp/msi/$run.msi" Environment | awk -F '\t' '$2 == "=-*PATH" { print $1 }')
        key=$(guid "evens PATH $version" | tr A-F a-f)
        if [ ${#random} != ${#key} ] || [ "$(grep -c -a -F "$random" "$tmp/msi/$run.msi")" != 1 ]; then
            echo "wixl's key of the PATH row, '$random', is not one that can be replaced" >&2 && return 1
        fi
        perl -0777 -pi -e "s/\Q$random\E/$key/" "$tmp/msi/$run.msi" &&
            NO_FAKE_STAT=1 TZ=UTC0 faketime -f "$clock" msibuild "$tmp/msi/$run.msi" -q "UPDATE File SET Version = '$(file_version)' WHERE File = 'evens.exe'" &&
            msiinfo export "$tmp/msi/$run.msi" Environment | awk -F '\t' -v key="$key" '$1 == key' | grep -q . &&
            NO_FAKE_STAT=1 TZ=UTC0 faketime -f "$clock" msibuild "$tmp/msi/$run.msi" -s "$summary" "$publisher" "x64;1033" \
                "{$(guid "evens package $commit")}" || return 1
    done
    cmp -s "$tmp/msi/1.msi" "$tmp/msi/2.msi" || { echo "wixl made two installers that differ" >&2 && return 1; }
    mv "$tmp/msi/1.msi" "$tmp/out/$1"
}

# deb_package ROOT FILE NAME ARCH SECTION SUMMARY DESCRIPTION [RECOMMENDS]: packs the
# stage ROOT, with its DEBIAN folder so far, into FILE, as the package NAME
deb_package() {
    (cd "$1" && find usr -type f | sort | xargs md5sum) >"$1/DEBIAN/md5sums" || return 1
    # As dpkg counts it: each file's size in KiB, rounded up, and 1 for each
    # folder.
    size=$(find "$1" -path "$1/DEBIAN" -prune -o \( -type d -printf '1\n' \) -o -printf '%s\n' |
        awk '{ size += $1 == 1 ? 1 : int(($1 + 1023) / 1024) } END { print size }')
    {
        echo "Package: $3"
        echo "Version: $version"
        echo "Architecture: $4"
        [ "$4" != all ] || echo "Multi-Arch: foreign"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $size"
        [ -z "${8-}" ] || echo "Recommends: $8"
        echo "Section: $5"
        for key in Priority Homepage; do echo "$key: $(field $fields "$key")"; done
        echo "Description: $6"
        echo "$7" | sed 's/^/ /'
    } >"$1/DEBIAN/control"
    # Dated once all is in the stage: adding DEBIAN dated the stage's own
    # folder too, and dpkg-deb moves only later times down to the epoch.
    chmod 755 "$1/DEBIAN" && find "$1/DEBIAN" -type f ! -name preinst -exec chmod 644 {} + &&
        find "$1" -exec touch -h -d "@$epoch" {} + &&
        SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zgzip -z9 --build "$1" "$tmp/out/$2" >/dev/null
}

pack_deb() { # pack_deb FILE ARCH
    root=$tmp/deb
    [ -d "$root" ] || stage deb /usr "$root"
    mkdir -p "$root/DEBIAN"
    deb_package "$root" "$1" evens "$2" "$(field $fields Section)" "$summary" "$description" evens-archive-keyring
}

# pack_keyring FILE: the keyring package, which holds the keys and the apt
# source that names them, a conffile; its preinst moves aside a source of
# the same name that no package owns.
pack_keyring() {
    root=$tmp/keyring name=evens-archive-keyring
    doc=$root/usr/share/doc/$name
    mkdir -p "$root/DEBIAN" "$root/usr/share/keyrings" "$root/etc/apt/sources.list.d" "$doc" \
        "$root/usr/share/lintian/overrides" || return 1
    cp "$keys/$(layout_path keyring "$all")" "$root/usr/share/keyrings/$name.pgp" &&
        cp "$keys/$(layout_path apt-sources "$all")" "$root/etc/apt/sources.list.d/" &&
        gzip -9 -n -c packaging/changelog >"$doc/changelog.gz" &&
        awk '/^$/ { if (p !~ /^Files: usr\//) printf "%s", p; p = ""; next } { p = p $0 "\n" }
            END { printf "%s", p }' "$build/packaging/copyright" >"$doc/copyright" &&
        cp packaging/keyring.lintian-overrides "$root/usr/share/lintian/overrides/$name" &&
        cp packaging/keyring.preinst "$root/DEBIAN/preinst" &&
        (cd "$root" && find etc -type f | sed 's|^|/|') >"$root/DEBIAN/conffiles" || return 1
    find "$root" -type d -exec chmod 755 {} + && find "$root" -type f -exec chmod 644 {} + &&
        chmod 755 "$root/DEBIAN/preinst" && find "$root" -exec touch -h -d "@$epoch" {} + || return 1
    deb_package "$root" "$1" "$name" all misc "$(field $fields Keyring-Summary)" "$(field $fields Keyring-Description)"
}

# rpm_package TEMPLATE FILE ARCH SUMMARY DESCRIPTION: fills in TEMPLATE
# for the stage in $rpmtop/stage and builds FILE for ARCH with rpmbuild.
rpm_package() {
    changelog=$(awk -v release="$release" '
        /^[a-z]/ { version = $2; gsub(/[()]/, "", version); n = 0; next }
        /^  \* / { lines[++n] = "- " substr($0, 5); next }
        /^    / { lines[n] = lines[n] " " substr($0, 5); next }
        /^ -- / {
            split(substr($0, 5), parts, "  ")
            split(parts[2], date, " ")
            sub(/,$/, "", date[1])
            printf "%s* %s %s %s %s %s - %s-%s\n", (entries++ ? "\n" : ""), date[1], date[3], date[2],
                date[4], parts[1], version, release
            for (i = 1; i <= n; i++) print lines[i]
        }' packaging/changelog)
    fill_license=$(field $fields License) fill_url=$(field $fields Homepage) fill_group=$(field $fields Group)
    fill_description=$(echo "$5" | sed 's/^\.$//')
    fill_version=$version fill_release=$release fill_summary=$4 fill_packager=$maintainer
    fill_stage=$rpmtop/stage fill_changelog=$changelog
    export fill_license fill_url fill_group fill_description fill_version fill_release fill_summary \
        fill_packager fill_stage fill_changelog
    awk '{ while (match($0, /@[a-z]+@/)) {
            key = substr($0, RSTART + 1, RLENGTH - 2)
            $0 = substr($0, 1, RSTART - 1) ENVIRON["fill_" key] substr($0, RSTART + RLENGTH)
        } print }' "$1" >"$rpmtop/evens.rpm"
    # Its temporary files, some of which it leaves, go in its folder too.
    SOURCE_DATE_EPOCH=$epoch TMPDIR=$rpmtop rpmbuild -bb --target "$3" --define "_topdir $rpmtop" \
        --define "_tmppath $rpmtop" --define "_rpmdir $rpmtop" \
        --define "_build_name_fmt $2" "$rpmtop/evens.rpm" >"$rpmtop/log" 2>&1 ||
        { cat "$rpmtop/log" >&2; return 1; }
    mv "$rpmtop/$2" "$tmp/out/$2"
}

# rpmbuild runs scripts that split paths at spaces, and so works in a
# folder of its own in /tmp, whatever TMPDIR names, with the stage inside.
pack_rpm() { # pack_rpm FILE ARCH
    if [ -z "$rpmtop" ]; then
        rpmtop=$(env -u TMPDIR mktemp -d)
        stage rpm /usr "$rpmtop/stage"
    fi
    rpm_package packaging/rpm.in "$1" "$2" "$summary" "$description"
}

# pack_release FILE: the release package, which holds the dnf repository's
# file and its keys.
pack_release() {
    rpmtop=$(env -u TMPDIR mktemp -d)
    stage=$rpmtop/stage
    mkdir -p "$stage/etc/yum.repos.d" "$stage/etc/pki/rpm-gpg" "$stage/usr/share/licenses/evens-release" &&
        cp "$keys/$(layout_path dnf-repo "$all")" "$stage/etc/yum.repos.d/evens.repo" &&
        cp "$keys/$(layout_path keyring-armour "$all")" "$stage/etc/pki/rpm-gpg/RPM-GPG-KEY-evens" &&
        cp LICENSE "$stage/usr/share/licenses/evens-release/" || return 1
    find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} + &&
        find "$stage" -exec touch -h -d "@$epoch" {} + || return 1
    rpm_package packaging/release.rpm.in "$1" noarch "$(field $fields Repository-Summary)" "$(field $fields Repository-Description)"
}

while read -r packer arch file; do
    "pack_$packer" "$file" "$arch" || fail "packing $file failed"
    (cd "$tmp/out" && sha256sum "$file" >"$file.sha256")
done <<END
$files
END
mkdir -p "$out"
mv "$tmp/out"/* "$out/"
