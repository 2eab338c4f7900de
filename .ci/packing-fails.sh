# A packing that fails says why, and leaves no archive, no package and no
# checksum where the release would be, not even those of an earlier packing:
# with SOURCE_DATE_EPOCH empty or no date, and with a packing tool that
# fails. It packs the release's x86-64 build again, elsewhere.
echo "== Packing that fails leaves nothing behind"
failing=$work/failing
mkdir -p "$failing/bin" "$failing/out"
printf '#!/bin/sh\necho "gzip: No space left on device" >&2\nexit 1\n' >"$failing/bin/gzip"
chmod +x "$failing/bin/gzip"
pack=(cpack --config build-release-linux/CPackConfig.cmake -B "$failing/out")
fails() { # fails MESSAGE VAR=VALUE...: packing so fails with MESSAGE, leaving nothing
    SOURCE_DATE_EPOCH=1 "${pack[@]}" >/dev/null
    if env "${@:2}" "${pack[@]}" >"$work/cpack.log" 2>&1; then
        echo "packing with ${*:2} passed" >&2 && exit 1
    fi
    grep -F "$1" "$work/cpack.log"
    for file in $(cat build-release-linux/artefacts.txt); do
        if [ -e "$failing/out/$file" ] || [ -e "$failing/out/$file.sha256" ]; then
            echo "packing with ${*:2} failed but left $file or its checksum" >&2 && exit 1
        fi
    done
}
fails 'SOURCE_DATE_EPOCH is ""' SOURCE_DATE_EPOCH=
fails 'SOURCE_DATE_EPOCH is "yesterday"' SOURCE_DATE_EPOCH=yesterday
fails "failed; the tools' statuses" SOURCE_DATE_EPOCH=1 PATH="$failing/bin:$PATH"
