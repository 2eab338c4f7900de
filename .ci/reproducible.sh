#!/usr/bin/env bash
# Makes the release of the host's and the Windows targets again from the
# same commit, in the root that the first release kept, with this host's
# apt sources emptied: the root is used again, and needs no mirror. It runs
# on tmpfs, under umask 077, with SOURCE_DATE_EPOCH taken from the commit,
# the record's address, no signing key, and a checkout, a release folder and
# a temporary folder whose paths hold spaces and characters that the shell
# treats specially. The release folder holds an earlier release, which it
# replaces. The release says that it is not signed, and each of its packages
# and archives is the same byte for byte as RELEASE's, but for the
# signatures inside; Scoop's manifest and the install script, which name
# the files of fewer targets, are not compared. Nothing is left in the temporary
# folder, nor in the folder whose name is the paths' up to the first space.
# Its installer is the same as that of another unsigned release of the
# Windows target, made in plain paths by the command of the guide's
# checklists, which checks it with tools/check-release.sh too. The whole release is made again as another user, in another
# folder and time zone, with the published signatures put in, by
# .ci/verify-release.sh.
# Usage: bash .ci/reproducible.sh RELEASE VERSION
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2
targets=("$(host_target)" "$(windows_target)")
url=$(field "$release/$(release_file record "$version" "")" Release-URL)
echo "== Made again in the kept root, with no apt sources, on tmpfs, under umask 077, unsigned"
shm=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$shm"; finish' EXIT
odd="$shm/sp ace & 'q' \$x"
mkdir -p "$odd/tmp" "$odd/sources" "$shm/sp"
echo "a file of the user's" >"$shm/sp/notes.txt"
printf 'Dir::Etc::sourcelist "/dev/null";\nDir::Etc::sourceparts "%s";\n' "$odd/sources" >"$odd/apt.conf"
git clone -q . "$odd/src"
cp -r "$release" "$odd/out"
# shellcheck disable=SC2016 # the script's arguments are its own
env -u SOURCE_DATE_EPOCH -u GNUPGHOME TMPDIR="$odd/tmp" APT_CONFIG="$odd/apt.conf" EVENS_RELEASE_URL="$url" \
    bash -c 'umask 077 && cd "$1/src" && sh tools/release.sh --target "$2" --target "$3" "$1/out"' \
    bash "$odd" "${targets[@]}" | tee "$work/unsigned.log"
grep -x 'release: EVENS_SIGNING_KEY is not set: the release will not be signed, and has no repository' \
    "$work/unsigned.log"
grep -x 'release: EVENS_AUTHENTICODE_CERT and EVENS_AUTHENTICODE_KEY are not set: the program and installer will not be signed for Windows' \
    "$work/unsigned.log"
grep -q '^release: in the Debian [a-z]* root kept as ' "$work/unsigned.log" || fail "the release made a new root"
unsigned=$odd/out
expected "$version" url "${targets[@]}" | diff - <(actual "$unsigned")
record=$(release_file record "$version" "" "${targets[@]}")
sums=$(release_file sums "$version" "" "${targets[@]}")
bom=$(release_file bom "$version" "" "${targets[@]}")
oci=$(release_file oci "$version" "" "${targets[@]}")
# Scoop's manifest and the install script name the files of fewer targets.
scoop=$(release_file scoop "$version" url "${targets[@]}") install=$(release_file install "$version" url "${targets[@]}")
provenance=$(release_file provenance "$version" "" "${targets[@]}")
# The record, the sums, the bill of materials, the provenance and the images
# list the targets. A
# signature inside a file is the one thing that differs: each RPM package
# is the same after its signature header, the programs of the zips the
# same once the signature is removed from the signed one. The installers,
# which hold the signed program, are compared below.
# shellcheck source=packaging/signatures/rpm/header.sh
. packaging/signatures/rpm/header.sh
for file in "$unsigned"/*; do
    signed=$release/${file##*/}
    [ -f "$file" ] || continue
    case ${file##*/} in
    "$record" | "$sums" | "$bom" | "$bom.sha256" | "$provenance" | "$oci" | "$oci.sha256" | "$scoop" | "$install" | *.rpm.sha256 | *.msi.sha256 | *.zip.sha256) ;;
    *.rpm)
        cmp <(tail -c +$(($(signed_from "$signed") + 1)) "$signed") <(tail -c +$(($(signed_from "$file") + 1)) "$file")
        ;;
    *.msi) ;;
    *.zip)
        rm -rf "$work/signed-zip" "$work/unsigned-zip"
        unzip -q -d "$work/signed-zip" "$signed" && unzip -q -d "$work/unsigned-zip" "$file"
        exe=$(cd "$work/signed-zip" && find . -name evens.exe)
        osslsigncode remove-signature -in "$work/signed-zip/$exe" -out "$work/removed.exe" >/dev/null
        mv "$work/removed.exe" "$work/signed-zip/$exe"
        diff -r "$work/signed-zip" "$work/unsigned-zip"
        ;;
    *) cmp "$signed" "$file" ;;
    esac
done
[ "$(ls -A "$shm/sp")" = notes.txt ] || fail "the release touched $shm/sp"
echo "== The Windows target's release, unsigned, made again in plain paths as the guide's checklists make one, and checked: its installer the same"
git clone -q . "$work/again"
checklist=$(grep -o "sh tools/release.sh --target NAME && sh tools/check-release.sh build-release" HACKING.md | head -n 1)
[ -n "$checklist" ] || fail "HACKING.md's checklists have no command that makes and checks a release"
(cd "$work/again" && env -u GNUPGHOME sh -c "${checklist//NAME/${targets[1]}}") >"$work/again.log" 2>&1 ||
    { cat "$work/again.log" && fail "the guide's release and check failed"; }
tail -n 1 "$work/again.log"
msi=$(release_file msi "$version" "" "${targets[1]}")
cmp "$unsigned/$msi" "$work/again/build-release/$msi"
[ -z "$(ls -A "$odd/tmp")" ] || fail "the release left $(ls -A "$odd/tmp") in its temporary folder"
echo "Every package and archive of theirs is the same when made again."
