#!/usr/bin/env bash
# A packing that fails says why and leaves nothing where its packages would
# be: with SOURCE_DATE_EPOCH unset, empty or no date, a packing tool that
# fails or is missing, and a changelog that does not start with the version.
# A folder that holds anything is refused, and keeps what it holds. Packed
# while the clock is still before SOURCE_DATE_EPOCH, and again once it is
# past, the files are the same. It packs a build of the host's target, made
# here.
# Usage: bash .ci/packing-fails.sh
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
echo "== Packing that fails leaves nothing behind"
build=$work/build
configure -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake -DEVENS_TARGET="$(host_target)" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$work/failing" "$work/no-rpmbuild"
printf '#!/bin/sh\necho "gzip: No space left on device" >&2\nexit 1\n' >"$work/failing/gzip"
chmod +x "$work/failing/gzip"
for tool in /usr/bin/*; do
    [ "${tool##*/}" = rpmbuild ] || ln -s "$tool" "$work/no-rpmbuild/"
done
git clone -q . "$work/source"
sed -i '1s/(/(0.0.0~/' "$work/source/packaging/changelog"
packing_fails() { # packing_fails MESSAGE PACK VAR=VALUE...: tools/pack.sh PACK so fails with MESSAGE, leaving nothing
    rm -rf "$work/out"
    fails_saying "$1" env "${@:3}" sh "$2" "$build" "$work/out"
    [ ! -e "$work/out" ] || fail "packing with ${*:3} failed, but left $work/out"
}
pack=tools/pack.sh
packing_fails 'SOURCE_DATE_EPOCH is not set' "$pack" -u SOURCE_DATE_EPOCH
packing_fails 'SOURCE_DATE_EPOCH is ""' "$pack" SOURCE_DATE_EPOCH=
packing_fails 'SOURCE_DATE_EPOCH is "yesterday"' "$pack" SOURCE_DATE_EPOCH=yesterday
packing_fails ".tar.gz failed" "$pack" SOURCE_DATE_EPOCH=1 PATH="$work/failing:$PATH"
packing_fails "this host lacks rpmbuild (from the package rpm)" "$pack" SOURCE_DATE_EPOCH=1 PATH="$work/no-rpmbuild"
packing_fails "packaging/changelog starts with 0.0.0~" "$work/source/tools/pack.sh" SOURCE_DATE_EPOCH=1

mkdir "$work/out"
echo "a file of the user's" >"$work/out/notes.txt"
fails_saying "is not empty" env SOURCE_DATE_EPOCH=1 sh "$pack" "$build" "$work/out"
[ "$(ls "$work/out")" = notes.txt ]

echo "== Packed before its date, and after it: the same bytes"
# The stage's folders are dated by the kernel's clock as they are made:
# each must take the epoch all the same.
epoch=$(($(date +%s) + 10))
SOURCE_DATE_EPOCH=$epoch sh "$pack" "$build" "$work/early" >/dev/null
[ "$(date +%s)" -lt "$epoch" ] || fail "packing took more than 10 s: it was not made before its date"
sleep $((epoch - $(date +%s) + 1))
SOURCE_DATE_EPOCH=$epoch sh "$pack" "$build" "$work/late" >/dev/null
diff -r "$work/early" "$work/late" || fail "packed before its date, the files differ from those packed after it"
