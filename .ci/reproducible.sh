#!/usr/bin/env bash
# Makes the release again from the same commit, as another, unprivileged
# user, on tmpfs, under umask 077 and another time zone, with another
# generator in the environment, SOURCE_DATE_EPOCH taken from the commit, no
# signing key, and a checkout, a release folder and a temporary folder whose
# paths hold spaces and characters that the shell treats specially. The
# release folder holds an earlier release, which it replaces. The release
# says that it is not signed, holds only the packages and archives, their
# checksums and the record, and each of them but the record, which names
# the keys, is the same byte for byte as RELEASE's. The programs in both are
# built without SOURCE_DATE_EPOCH, minutes apart. Nothing is left in the
# temporary folder, nor in the folder whose name is the paths' up to the
# first space.
# Usage: bash .ci/reproducible.sh RELEASE VERSION
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2
echo "== Made again by another user, on tmpfs, under umask 077 and another time zone, unsigned"
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
shm=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$shm"; finish' EXIT
odd="$shm/sp ace & 'q' \$x"
mkdir -p "$odd/home" "$odd/tmp" "$shm/sp"
echo "a file of the user's" >"$shm/sp/notes.txt"
git clone -q . "$odd/src"
cp -r "$release" "$odd/out"
chown -R evens-ci: "$shm"
runuser -u evens-ci -- env -u SOURCE_DATE_EPOCH -u GNUPGHOME HOME="$odd/home" TMPDIR="$odd/tmp" \
    TZ=Pacific/Kiritimati CMAKE_GENERATOR="Ninja Multi-Config" \
    bash -c "umask 077 && cd \"\$1/src\" && sh tools/release.sh \"\$1/out\"" bash "$odd" |
    tee "$work/unsigned.log"
grep -x 'release: EVENS_SIGNING_KEY is not set: the release will not be signed, and has no repository' \
    "$work/unsigned.log"
unsigned=$odd/out
read -r -a targets <<<"$(field "$unsigned/$(release_file record "$version" "")" Build-Targets)"
expected "$version" "" "${targets[@]}" | diff - <(actual "$unsigned")
record=$(release_file record "$version" "")
for file in "$unsigned"/*; do
    [ "${file##*/}" = "$record" ] || cmp "$release/${file##*/}" "$file"
done
[ "$(ls -A "$shm/sp")" = notes.txt ] || fail "the release touched $shm/sp"
[ -z "$(ls -A "$odd/tmp")" ] || fail "the release left $(ls -A "$odd/tmp") in its temporary folder"
echo "Every file of the release is the same when made again."
