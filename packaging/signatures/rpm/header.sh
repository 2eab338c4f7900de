# shellcheck shell=sh
# An RPM package: a lead of 96 bytes, the signature header, padded to 8
# bytes, then the header, which holds the payload's digest, and the payload.
# A header is 16 bytes, then 16 for each entry, then its data; its entries
# name each tag, its type, and its data's offset and count. Sourced by this
# folder's scripts. Each function runs in a subshell of its own.
number() ( # number FILE OFFSET COUNT: the COUNT bytes at OFFSET, big-endian
    _bytes=$(od -An -tu1 -j "$2" -N "$3" "$1") || return 1
    printf '%s\n' "$_bytes" | awk '{ for (i = 1; i <= NF; i++) n = n * 256 + $i } END { print n + 0 }'
)
header_end() ( # header_end FILE OFFSET: where the header at OFFSET ends
    _entries=$(number "$1" $(($2 + 8)) 4) && _size=$(number "$1" $(($2 + 12)) 4) || return 1
    echo $(($2 + 16 + 16 * _entries + _size))
)
signed_from() ( # signed_from FILE: where the signature header of FILE ends
    end=$(header_end "$1" 96) || return 1
    echo $(((end + 7) / 8 * 8))
)

# rpm_parts FILE DIR: the header's RSA signature (tag 268) of the package
# FILE, as DIR/signature, and the header that it signs, as DIR/header; fails
# unless the payload's SHA-256 is the one that the header holds (tag 5092)
rpm_parts() (
    entries=$(number "$1" 104 4) && start=$(signed_from "$1") || return 1
    i=0
    while [ "$i" -lt "$entries" ]; do
        at=$((112 + 16 * i))
        if [ "$(number "$1" "$at" 4)" = 268 ]; then
            tail -c +$((112 + 16 * entries + $(number "$1" $((at + 8)) 4) + 1)) "$1" |
                head -c "$(number "$1" $((at + 12)) 4)" >"$2/signature"
        fi
        i=$((i + 1))
    done
    end=$(header_end "$1" "$start") || return 1
    tail -c +$((start + 1)) "$1" | head -c $((end - start)) >"$2/header"
    [ -s "$2/signature" ] || return 1
    entries=$(number "$1" $((start + 8)) 4) || return 1
    i=0 digest=
    while [ "$i" -lt "$entries" ]; do
        at=$((start + 16 + 16 * i))
        if [ "$(number "$1" "$at" 4)" = 5092 ]; then
            digest=$(tail -c +$((start + 16 + 16 * entries + $(number "$1" $((at + 8)) 4) + 1)) "$1" | head -c 64)
        fi
        i=$((i + 1))
    done
    [ "$(tail -c +$((end + 1)) "$1" | sha256sum | cut -d' ' -f1)" = "$digest" ]
)
