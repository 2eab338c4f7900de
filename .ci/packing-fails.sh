# A packing that fails says why, and leaves no archive, no package and no
# checksum where the release would be, not even those of an earlier packing:
# with SOURCE_DATE_EPOCH empty or no date, and with a packing tool that fails.
echo "== Packing that fails leaves nothing behind"
failing=$work/failing
sources "$failing/src"
mkdir "$failing/bin"
printf '#!/bin/sh\necho "gzip: No space left on device" >&2\nexit 1\n' >"$failing/bin/gzip"
chmod +x "$failing/bin/gzip"
(
    cd "$failing/src"
    cmake --preset release-linux >/dev/null && cmake --build --preset release-linux >/dev/null
    fails() { # fails MESSAGE VAR=VALUE...: packing so fails with MESSAGE, leaving nothing
        SOURCE_DATE_EPOCH=1 cpack --preset release-linux >/dev/null
        if env "${@:2}" cpack --preset release-linux >"$work/cpack.log" 2>&1; then
            echo "packing with ${*:2} passed" >&2 && exit 1
        fi
        grep -F "$1" "$work/cpack.log"
        for file in $(artefacts build-release-linux); do
            if [ -e "$file" ] || [ -e "$file.sha256" ]; then
                echo "packing with ${*:2} failed but left $file or its checksum" >&2 && exit 1
            fi
        done
    }
    fails 'SOURCE_DATE_EPOCH is ""' SOURCE_DATE_EPOCH=
    fails 'SOURCE_DATE_EPOCH is "yesterday"' SOURCE_DATE_EPOCH=yesterday
    fails "failed; the tools' statuses" SOURCE_DATE_EPOCH=1 PATH="$failing/bin:$PATH"
)
