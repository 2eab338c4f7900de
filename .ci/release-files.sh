#!/usr/bin/env bash
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_* by the table's columns
# Checks each file of a release as it is downloaded: the release holds just
# the files that packaging/layout.txt names; each file that a folder of
# packaging/formats makes, as its check reads it; each archive and package its
# entries with their modes, owners (0:0 or root) and dates
# (SOURCE_DATE_EPOCH), its fields, checksums, lintian or rpmlint, and the
# program that it holds, unpacked and run under the target's emulator, the
# very one that was tested; SHA256SUMS.asc as the README checks it. Then it
# installs and purges the package for this machine as a user would, and
# checks what an install of the developers' builds BUILD and BUILD-windows
# puts in place.
# The Windows program, in the zip and as installed, and the installer are
# signed for Windows, as osslsigncode checks them with the authority CA, and
# not once one byte is changed.
# Usage: bash .ci/release-files.sh RELEASE VERSION BUILD CA
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 build=$3 authority=$4
record=$release/$(release_file record "$version" "")
SOURCE_DATE_EPOCH=$(field "$record" Source-Date-Epoch)
read -r -a targets <<<"$(field "$record" Build-Targets)"
has=$(layout_has "$record")
target "$(windows_target)"
mingw=$target_compiler
date=$(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')

echo "== The release holds the files of its layout, and nothing else"
expected "$version" "$has" "${targets[@]}" | diff - <(actual "$release")
(cd "$release" && sha256sum -c SHA256SUMS)
# A download's signature, checked as the README says: good, and bad for a
# list with one byte changed.
(cd "$release" && gpgv --keyring ./evens-archive-keyring.pgp SHA256SUMS.asc SHA256SUMS)
sed '1{s/^0/1/;t;s/^./0/;}' "$release/SHA256SUMS" >"$work/SHA256SUMS"
differ "$release/SHA256SUMS" "$work/SHA256SUMS"
if gpgv --keyring "$release/evens-archive-keyring.pgp" "$release/SHA256SUMS.asc" "$work/SHA256SUMS" \
    2>"$work/gpgv.log"; then
    fail "gpgv accepted SHA256SUMS.asc for a changed list"
fi
grep 'BAD signature' "$work/gpgv.log"


entries() { # entries < TAR: each entry's mode, owner, date and name
    TZ=UTC0 tar -tv --numeric-owner | awk '{ print $1, $2, $4, $5, $6 }'
}
expect() { # expect < "MODE NAME" lines: writes them as entries does, to $work/want
    awk -v date="$date" '{ print $1, "0/0", date, $2 }' >"$work/want"
}

check_tar() { # check_tar ARCHIVE: one folder, and the install tree in it
    local folder=${1##*/}
    folder=${folder%.tar.gz}
    expect <<END
drwxr-xr-x $folder/
-rw-r--r-- $folder/LICENSE
-rw-r--r-- $folder/README.md
-rw-r--r-- $folder/THIRD-PARTY-NOTICES.txt
drwxr-xr-x $folder/bin/
-rwxr-xr-x $folder/bin/evens
drwxr-xr-x $folder/share/
drwxr-xr-x $folder/share/man/
drwxr-xr-x $folder/share/man/man1/
-rw-r--r-- $folder/share/man/man1/evens.1
END
    gzip -dc "$1" | entries | diff - "$work/want"
    # Unpacked as the README installs it.
    tar -xzf "$1" -C "$unpacked" --strip-components=1 --no-same-owner --no-overwrite-dir \
        --exclude=README.md --exclude=LICENSE --exclude=THIRD-PARTY-NOTICES.txt
    check_program "$unpacked/bin/evens"
    check_page "$unpacked/share/man/man1/evens.1"
}

debs=()
check_deb() { # check_deb PACKAGE ARCH: its members, fields and files; lintian, with the others
    TZ=UTC0 ar tv "$1" | awk '{ print $1, $2, $4, $5, $6, $7, $8 }' | diff - <(
        for member in debian-binary control.tar.gz data.tar.gz; do
            echo "rw-r--r-- 0/0 $(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%b %e %H:%M %Y') $member"
        done | tr -s ' ')
    dpkg-deb --field "$1" Package Version Architecture Section Priority Depends Recommends | diff - <(
        printf '%s\n' "Package: evens" "Version: $version" "Architecture: $2" \
            "Section: $(field packaging/package.txt Section)" "Priority: $(field packaging/package.txt Priority)" \
            "Recommends: evens-archive-keyring")
    expect <<END
drwxr-xr-x ./
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/evens
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/evens/
-rw-r--r-- ./usr/share/doc/evens/changelog.gz
-rw-r--r-- ./usr/share/doc/evens/copyright
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/evens
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/evens.1.gz
END
    dpkg-deb --fsys-tarfile "$1" | entries | diff - "$work/want"
    debs+=("$1")
    dpkg-deb -x "$1" "$unpacked"
    check_program "$unpacked/usr/bin/evens"
    check_page "$unpacked/usr/share/man/man1/evens.1.gz"
}

# signed PACKAGE: the RPM package's signature is good, by the release's
# first key, as rpm checks it with the release's keys
rpmdb=$work/rpmdb
mkdir "$rpmdb"
rpmkeys --dbpath "$rpmdb" --import "$release/$(release_file keyring-armour "$version" key)"
signed() {
    rpmkeys --dbpath "$rpmdb" -Kv "$1" >"$work/signed.log" &&
        grep -q "Header V4 RSA/SHA256 Signature, key ID ${keys:32:8}: OK" "$work/signed.log" &&
        rpmkeys --dbpath "$rpmdb" -K "$1" | grep -x "$1: digests signatures OK"
}
read -r keys _ <<<"$(field "$record" Signing-Keys | tr A-F a-f)"

check_rpm() { # check_rpm PACKAGE ARCH: its fields, files, digests and requirements; rpmlint
    rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE} %{GROUP}\n' "$1" | diff - <(
        echo "evens $version $(field packaging/package.txt Release) $2 $(field packaging/package.txt License)" \
            "$(field packaging/package.txt Group)")
    for field in SUMMARY DESCRIPTION URL PACKAGER CHANGELOGTEXT; do
        rpm -qp --qf "%{$field}" "$1" | grep '[a-z]' >/dev/null
    done
    rpm -qp --qf '%{BUILDTIME} %{BUILDHOST}\n' "$1" | diff - <(echo "$SOURCE_DATE_EPOCH reproducible")
    rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILEMTIMES} %{FILENAMES}\n]' "$1" |
        diff - <(awk -v date="$SOURCE_DATE_EPOCH" '{ print $1, "root/root", date, $2 }' <<END
-rwxr-xr-x /usr/bin/evens
drwxr-xr-x /usr/share/licenses/evens
-rw-r--r-- /usr/share/licenses/evens/LICENSE
-rw-r--r-- /usr/share/licenses/evens/THIRD-PARTY-NOTICES.txt
-rw-r--r-- /usr/share/man/man1/evens.1.gz
END
        )
    # It needs nothing but what rpm itself can do.
    if rpm -qpR "$1" | grep -v '^rpmlib('; then fail "$1 needs more than rpm itself"; fi
    signed "$1"
    rpmlint -c packaging/formats/rpm/rpmlint.toml "$1" | tee "$work/rpmlint.log"
    grep -q ' 0 errors, 0 warnings,' "$work/rpmlint.log"
    (cd "$unpacked" && rpm2cpio "$1" | cpio -idm --quiet)
    check_program "$unpacked/usr/bin/evens"
    check_page "$unpacked/usr/share/man/man1/evens.1.gz"
}

# windows_signed FILE: its Authenticode signature is good, time-stamped,
# under the authority, and not with one byte of the signed part changed
windows_signed() {
    osslsigncode verify -CAfile "$authority" -TSA-CAfile "$authority" -in "$1" >"$work/osslsigncode.log" 2>&1 ||
        { cat "$work/osslsigncode.log" && fail "$1 is not signed for Windows as it should be"; }
    grep -q '^Timestamp Server Signature verification: ok' "$work/osslsigncode.log" ||
        { cat "$work/osslsigncode.log" && fail "the signature of $1 has no good time stamp"; }
    cp "$1" "$work/changed"
    flip "$work/changed"
    differ "$1" "$work/changed"
    if osslsigncode verify -CAfile "$authority" -TSA-CAfile "$authority" -in "$work/changed" >/dev/null 2>&1; then
        fail "osslsigncode took $1 with one byte changed"
    fi
}

check_zip() { # check_zip ARCHIVE: one folder with the program; run under Wine
    local folder=${1##*/}
    folder=${folder%.zip}
    # Zip stores times to two seconds, an odd one rounded up.
    awk -v date="$(TZ=UTC0 date -d "@$((SOURCE_DATE_EPOCH + SOURCE_DATE_EPOCH % 2))" '+%Y%m%d.%H%M%S')" \
        '{ print $1, date, $2 }' >"$work/want" <<END
-rw-r--r-- $folder/LICENSE
-rw-r--r-- $folder/README.md
-rw-r--r-- $folder/THIRD-PARTY-NOTICES.txt
-rwxr-xr-x $folder/evens.exe
END
    unzip -Z -T "$1" | awk '$1 ~ /^-/ { print $1, $7, $8 }' | diff - "$work/want"
    lacks 'extra field: +[1-9]' unzip -Zv "$1"
    unzip -q "$1" -d "$unpacked"
    windows_signed "$unpacked/$folder/evens.exe"
    for view in -h -f; do
        lacks '\.debug|HAS_SYMS' "$mingw-objdump" $view "$unpacked/$folder/evens.exe"
    done
    wine_at "$unpacked"
    "${wine[@]}" --start wine wineserver
    cmake -P tests/run.cmake no-arguments listing 0 tests/listing-crlf.txt "${wine[@]}" wine \
        "$unpacked/$folder/evens.exe"
    "${wine[@]}" --stop wineserver
}

# msi_tables INSTALLER: its Environment row of PATH means what it must, as
# Windows Installer's documentation of the Environment table reads the
# prefixes of its Name (learn.microsoft.com/windows/win32/msi/environment-table):
# set on install, removed with the component, of the system, and the
# folder appended to what was there; its File table gives the program the
# version of its resource. Wine's msiexec removes the entry whatever the
# prefix says, so that only the table shows it.
msi_tables() {
    local row name value prefix char want meaning has
    row=$(msiinfo export "$1" Environment | tr -d '\r' | awk -F '\t' 'NR > 3')
    [ "$(echo "$row" | wc -l)" = 1 ] || fail "$1 has not one Environment row: $row"
    name=$(echo "$row" | cut -f2) value=$(echo "$row" | cut -f3)
    prefix=${name%PATH}
    [ "${prefix}PATH" = "$name" ] || fail "$1 sets $name, not PATH"
    # Each prefix, and what it must be here: wanted, or not.
    while read -r char want meaning; do
        case $prefix in *"$char"*) has=yes ;; *) has=no ;; esac
        [ "$has" = "$want" ] || fail "$1's PATH row is $name: '$char' ($meaning) is wanted: $want"
    done <<'END'
= yes set on install
+ no set on install, only where it is not set already
- yes removed when the component is removed
! no removed on install
* yes a system variable, not the user's
END
    [ "$value" = '[~];[INSTALLDIR]' ] || fail "$1's PATH row adds $value, not the folder after what was there"
    msiinfo export "$1" File | tr -d '\r' | awk -F '\t' '$3 == "evens.exe" { print $5 }' |
        diff - <(echo "$version" | awk -F. '{ for (i = NF + 1; i <= 4; i++) $i = 0; print }' OFS=.)
}

# check_msi INSTALLER: under Wine, it installs the program, the licence and
# the notices in a folder of their own under Program Files, which it puts
# on the system's PATH, so that a new process in an empty folder runs
# evens; it is in "Installed apps" with its version, publisher and
# address; and it uninstalls, leaving none of it
check_msi() {
    local installed="$unpacked/wine/drive_c/Program Files/evens" folder="C:\\Program Files\\evens\\"
    local chosen="C:\\my tools\\evens\\"
    windows_signed "$1"
    msi_tables "$1"
    wine_at "$unpacked"
    "${wine[@]}" --start wine wineserver
    "${wine[@]}" wine msiexec /i "$1" /qn
    (cd "$installed" && ls) | diff - <(printf '%s\n' LICENSE.txt THIRD-PARTY-NOTICES.txt evens.exe)
    cp "$installed/evens.exe" "$unpacked/"
    windows_signed "$unpacked/evens.exe"
    sh packaging/formats/msi/program "$1" | cmp - "$unpacked/evens.exe"
    system_path | grep -F ';C:\Program Files\evens' >/dev/null || fail "$1 did not put its folder on PATH: $(system_path)"
    mkdir "$unpacked/empty"
    (cd "$unpacked/empty" && "${wine[@]}" wine cmd /c evens) | cmp - tests/listing-crlf.txt
    installed evens | diff - <(echo "$version $(field "$record" Publisher)" \
        "$(field packaging/package.txt Homepage) $folder")
    "${wine[@]}" wine msiexec /x "$1" /qn
    [ ! -e "$installed" ] || fail "uninstalling $1 left $(cd "$installed" && ls)"
    lacks 'evens' system_path
    [ -z "$(installed evens)" ] || fail "uninstalling $1 left it in Installed apps"
    # Where winget's InstallLocation switch puts it, as the manifest gives
    # it: INSTALLDIR="<INSTALLPATH>", a folder with a space in its name.
    "${wine[@]}" wine msiexec /i "$1" /qn "INSTALLDIR=$chosen"
    (cd "$unpacked/wine/drive_c/my tools/evens" && ls) | diff - <(printf '%s\n' LICENSE.txt THIRD-PARTY-NOTICES.txt evens.exe)
    [ ! -e "$installed" ] || fail "$1 installed into $installed, not where INSTALLDIR said"
    installed evens | grep -F " $chosen" || fail "Installed apps does not name $chosen"
    # Wine's msiexec resolves INSTALLDIR again when it uninstalls, where
    # Windows Installer takes the folder that the product was installed to.
    "${wine[@]}" wine msiexec /x "$1" /qn "INSTALLDIR=$chosen"
    [ ! -e "$unpacked/wine/drive_c/my tools/evens" ] || fail "uninstalling $1 left its folder in C:\\my tools"
    lacks 'evens' system_path
    "${wine[@]}" --stop wineserver
}

# check_program PROGRAM: writes the listing, and fails with status 1 on a
# full disk, under the target's emulator; static, stripped, no glibc
check_program() {
    # shellcheck disable=SC2086 # the emulator is words
    cmake -P tests/run.cmake no-arguments listing 0 tests/listing-lf.txt $target_emulator "$1"
    # shellcheck disable=SC2086 # the emulator is words
    sh tests/run.sh stdout-full nothing 1 tests/listing-lf.txt $target_emulator "$1"
    lacks INTERP readelf -lW "$1"
    readelf -d "$1" | grep 'no dynamic section'
    lacks '\.symtab|\.debug' readelf -SW "$1"
    lacks '[Gg][Ll][Ii][Bb][Cc]' cat "$1"
}

check_page() { # check_page PAGE: mandoc finds nothing to warn of
    local lint
    if ! lint=$(mandoc -T lint -W warning "$1" 2>&1) || [ -n "$lint" ]; then echo "$lint" && return 1; fi
}

# A kind of file whose folder makes it, its folder's check reads.
layout_files "$version" "$has" "${targets[@]}" >"$work/files"
layout_get "$(cat "$work/files")" packer list=sums | sort -u | while read -r packer; do
    [ -f "packaging/formats/$packer/check" ] || continue
    echo "== The $packer files, as packaging/formats/$packer/check reads them"
    sh "packaging/formats/$packer/check" "$release" "$work/files" "$version" "$(field "$record" Commit)" \
        "$SOURCE_DATE_EPOCH" "$(field "$record" Release-URL)"
done

while read -r name arch packer file; do
    echo "== $file, as downloaded"
    (cd "$release" && sha256sum -c "$file.sha256")
    [ ! -f "packaging/formats/$packer/check" ] || continue
    target "$name"
    unpacked=$work/unpacked/$file
    mkdir -p "$unpacked"
    case $file in
    *.tar.gz) check_tar "$release/$file" ;;
    *.zip) check_zip "$release/$file" ;;
    *.deb) check_deb "$release/$file" "$arch" ;;
    *.rpm) check_rpm "$release/$file" "$arch" ;;
    *.msi) check_msi "$release/$file" ;;
    *) fail "no check is known for $file" ;;
    esac
    # The program that was tested is the one that is packed.
    sh "packaging/formats/$packer/program" "$release/$file" | cmp - "build-release-$name/$target_program"
done < <(layout_get "$(layout_files "$version" "" "${targets[@]}")" "target arch packer name" list=sums packer!=-)

echo "== The packages that add the repositories, and the signatures of the RPM packages"
keyring=$release/$(release_file keyring-deb "$version" "$has" "${targets[@]}")
repository=$release/$(release_file release-rpm "$version" "$has" "${targets[@]}")
cmp "$keyring" "$release/$(release_file keyring-latest "$version" "$has" "${targets[@]}")"
cmp "$repository" "$release/$(release_file release-latest "$version" "$has" "${targets[@]}")"
dpkg-deb --field "$keyring" Package Version Architecture Multi-Arch | diff - <(
    printf '%s\n' "Package: evens-archive-keyring" "Version: $version" "Architecture: all" "Multi-Arch: foreign")
dpkg-deb -I "$keyring" conffiles | diff - <(echo /etc/apt/sources.list.d/evens.sources)
expect <<END
drwxr-xr-x ./
drwxr-xr-x ./etc/
drwxr-xr-x ./etc/apt/
drwxr-xr-x ./etc/apt/sources.list.d/
-rw-r--r-- ./etc/apt/sources.list.d/evens.sources
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/evens-archive-keyring/
-rw-r--r-- ./usr/share/doc/evens-archive-keyring/changelog.gz
-rw-r--r-- ./usr/share/doc/evens-archive-keyring/copyright
drwxr-xr-x ./usr/share/keyrings/
-rw-r--r-- ./usr/share/keyrings/evens-archive-keyring.pgp
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/evens-archive-keyring
END
dpkg-deb --fsys-tarfile "$keyring" | entries | diff - "$work/want"
dpkg-deb -x "$keyring" "$work/keyring"
cmp "$work/keyring/usr/share/keyrings/evens-archive-keyring.pgp" "$release/$(release_file keyring "$version" key)"
cmp "$work/keyring/etc/apt/sources.list.d/evens.sources" "$release/$(release_file apt-sources "$version" key,url)"
debs+=("$keyring")
rpm -qp --qf '%{NAME} %{VERSION} %{ARCH}\n' "$repository" | diff - <(echo "evens-release $version noarch")
rpm -qp --qf '[%{FILEMODES:perms} %{FILEFLAGS:fflags} %{FILENAMES}\n]' "$repository" | diff - <(cat <<END
drwxr-xr-x  /etc/pki/rpm-gpg
-rw-r--r-- c /etc/pki/rpm-gpg/RPM-GPG-KEY-evens
-rw-r--r-- cn /etc/yum.repos.d/evens.repo
drwxr-xr-x  /usr/share/licenses/evens-release
-rw-r--r-- l /usr/share/licenses/evens-release/LICENSE
END
)
mkdir "$work/repository"
(cd "$work/repository" && rpm2cpio "$repository" | cpio -idm --quiet)
cmp "$work/repository/etc/pki/rpm-gpg/RPM-GPG-KEY-evens" "$release/$(release_file keyring-armour "$version" key)"
cmp "$work/repository/etc/yum.repos.d/evens.repo" "$release/$(release_file dnf-repo "$version" key,url)"
signed "$repository"
rpmlint -c packaging/formats/rpm/rpmlint.toml "$repository" | tee "$work/rpmlint.log"
grep -q ' 0 errors, 0 warnings,' "$work/rpmlint.log"
# One byte of the header changed, or of the payload, and rpm refuses it.
signature_end=$(sh packaging/signatures/rpm/signed-from "$repository")
for at in $((signature_end + 200)) $(($(wc -c <"$repository") - 100)); do
    cp "$repository" "$work/changed.rpm"
    flip "$work/changed.rpm" "$at"
    differ "$repository" "$work/changed.rpm"
    if signed "$work/changed.rpm"; then fail "rpm took the release package with byte $at changed"; fi
done

echo "== lintian, of every Debian package at once"
# lintian leaves files of its own in TMPDIR.
TMPDIR=$work lintian --fail-on error,warning "${debs[@]}"

# An install puts the program and, on Unix, its manual page, and nothing
# else: the developers' builds, BUILD for this host and BUILD-windows.
for build in "$build" "$build-windows"; do
    dest=$work/install-${build##*/}
    DESTDIR=$dest cmake --install "$build" --prefix /opt/evens >&2
    (cd "$dest" && find . -type f | sort) >"$work/installed"
    if [ "$build" != "${build%-windows}" ]; then
        echo ./opt/evens/evens.exe
    else
        printf '%s\n' ./opt/evens/bin/evens ./opt/evens/share/man/man1/evens.1
    fi | diff - "$work/installed"
done

echo "== The package for this machine, installed and purged"
deb=$release/$(release_file deb "$version" "" "$(host_target)")
files=(/usr/bin/evens /usr/share/doc/evens/changelog.gz /usr/share/doc/evens/copyright
    /usr/share/lintian/overrides/evens /usr/share/man/man1/evens.1.gz)
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
[ "$(command -v evens)" = /usr/bin/evens ]
evens | cmp - tests/listing-lf.txt
[ "$(man -w evens)" = /usr/share/man/man1/evens.1.gz ]
dpkg -L evens | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort |
    diff - <(printf '%s\n' "${files[@]}")
DEBIAN_FRONTEND=noninteractive apt-get purge -y evens
for path in "${files[@]}"; do
    [ ! -e "$path" ] || fail "$path is left after the purge"
done
