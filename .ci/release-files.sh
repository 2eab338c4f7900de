#!/usr/bin/env bash
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_* by the table's columns
# Checks each file of a release as it is downloaded: the release holds just
# the files that packaging/layout.txt names, each with its checksum, and
# SHA256SUMS.asc as the README checks it; each kind of file as the check of
# its folder of packaging/formats reads it; the program that each file
# holds, the very one that was tested, run under the target's emulator or
# Wine; and each signature inside a file, or inside the program that it
# holds: rpm's with the release's keys, Authenticode's as osslsigncode
# checks it with the authority CA, and neither once one byte is changed.
# Then it checks what an install of the developers' builds BUILD and
# BUILD-windows puts in place, and installs and purges the package for this
# machine as a user would.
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

echo "== Each file's checksum, as downloaded"
layout_files "$version" "$has" "${targets[@]}" >"$work/files"
layout_get "$(cat "$work/files")" name list=sums | while read -r file; do
    (cd "$release" && sha256sum -c "$file.sha256")
done

# Each kind of file, as its folder's check reads it: every kind that has a
# checksum of its own has one; of the others, which CI's parts use as their
# clients do, those whose folder has one.
sums=$(layout_get "$(cat "$work/files")" packer list=sums)
layout_get "$(cat "$work/files")" packer packer!=- | sort -u | while read -r packer; do
    if [ ! -f "packaging/formats/$packer/check" ]; then
        ! grep -qxF "$packer" <<<"$sums" || fail "packaging/formats/$packer has no check of its files"
        continue
    fi
    echo "== The $packer files, as packaging/formats/$packer/check reads them"
    sh "packaging/formats/$packer/check" "$release" "$work/files" "$version" "$(field "$record" Commit)" \
        "$SOURCE_DATE_EPOCH" "$(field "$record" Release-URL)"
done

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

# check_windows PROGRAM: writes the listing under Wine, one Wine for every
# program; no debug information
check_windows() {
    local view
    for view in -h -f; do
        lacks '\.debug|HAS_SYMS' "$mingw-objdump" "$view" "$1"
    done
    if [ ! -d "$work/wine" ]; then
        wine_at "$work"
        "${wine[@]}" --start wine wineserver
    fi
    cmake -P tests/run.cmake no-arguments listing 0 tests/listing-crlf.txt "${wine[@]}" wine "$1"
}

# The program that each file holds is the one that was tested, and runs.
while read -r name packer file; do
    [ -f "packaging/formats/$packer/program" ] || continue
    echo "== The program that $file holds"
    target "$name"
    mkdir -p "$work/programs/$file"
    program=$work/programs/$file/$target_program
    sh "packaging/formats/$packer/program" "$release/$file" >"$program"
    chmod +x "$program"
    cmp "$program" "build-release-$name/$target_program"
    case $target_system in
    Linux) check_program "$program" ;;
    Windows) check_windows "$program" ;;
    *) fail "no system of the table is $target_system" ;;
    esac
done < <(layout_get "$(cat "$work/files")" "target packer name" list=sums packer!=-)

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

# rpm_signed PACKAGE: signed, and not with one byte of its header changed,
# or of its payload
rpm_signed() {
    local at signature_end
    signed "$1"
    signature_end=$(sh packaging/signatures/rpm/signed-from "$1")
    for at in $((signature_end + 200)) $(($(wc -c <"$1") - 100)); do
        cp "$1" "$work/changed.rpm"
        flip "$work/changed.rpm" "$at"
        differ "$1" "$work/changed.rpm"
        if signed "$work/changed.rpm"; then fail "rpm took $1 with byte $at changed"; fi
    done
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

# The signatures inside the files, and inside the programs that they hold,
# as the file's folder's program takes them out. What the installer
# installs is signed too: its check finds that it is the program that its
# folder's program takes out, which is, as above, the one that was tested.
while read -r file how where; do
    signed_file=$release/$file what=$file
    [ "$where" != program ] || what="the program that $file holds"
    echo "== The $how signature of $what"
    if [ "$where" = program ]; then
        signed_file=$work/signed/$file/program
        mkdir -p "${signed_file%/*}"
        sh "packaging/formats/$(layout_get "$(cat "$work/files")" packer name="$file")/program" "$release/$file" >"$signed_file"
    fi
    case $how in
    rpm) rpm_signed "$signed_file" ;;
    authenticode) windows_signed "$signed_file" ;;
    *) fail "no check is known for a signature made by $how" ;;
    esac
done < <(layout_get "$(layout_signatures "$version" "$has" "${targets[@]}")" "file how where" 'where=inside|program')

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
