#!/usr/bin/env bash
# Verifies the signed release from its record alone. A mirror of Debian that
# holds exactly the packages that the record names, and nothing else, is
# made of those that the release's root was made of (ROOT, its tarball),
# indexed with apt-ftparchive, signed with a throwaway key and served on
# 127.0.0.1. Its indexes' Valid-Until passed long ago, as the snapshot
# archive's have. tools/verify.sh makes the release again from that mirror
# alone, with this host's apt sources out of its reach: run as root, as the
# README runs it, from a clone that another user owns, keeping what it made
# in a folder that held an earlier release, which it replaces; the release
# that it verifies is fetched from where it is served, with the README's
# commands. A record without the files that it names, or without one of
# them, is refused, naming each that is MISSING. A mirror
# that lacks one version is refused, naming it and the snapshot addresses;
# and a record with one byte of one checksum changed fails and names that
# file.
# Usage: bash .ci/verify-release.sh RELEASE VERSION ROOT
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 root=$3
name=$(release_file record "$version" "")
record=$release/$name

echo "== A mirror of the record's packages, and nothing else"
mkdir -p "$work/debs" "$work/www/mirror/pool/main"
tar -xf "$root" -C "$work/debs" --wildcards './var/cache/apt/archives/*.deb'
field "$record" Installed-Build-Depends | sed -n 's/^\([^ ]*\) (= \([^)]*\)),*$/\1=\2/p' | sort >"$work/named"
for deb in "$work"/debs/var/cache/apt/archives/*.deb; do
    dpkg-deb -f "$deb" Package Version Architecture | awk -v deb="$deb" '
        { field[$1] = $2 }
        END {
            arch = field["Architecture:"] ~ /^(amd64|all)$/ ? "" : ":" field["Architecture:"]
            print field["Package:"] arch "=" field["Version:"] "\t" deb
        }'
done | sort >"$work/cached"
join -t "$(printf '\t')" "$work/named" "$work/cached" | cut -f2 | xargs cp -t "$work/www/mirror/pool/main/"
cut -f1 "$work/cached" | join -v1 "$work/named" - | sed 's/^/not in the root: /' | grep . && fail "the root lacks packages that its record names"
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
mirror_key=$(fingerprint mirror)
gpg --export "$mirror_key" >"$work/mirror-key.gpg"
architectures=$(field "$record" Build-Architecture)$(sed -n 's/^[^:=]*:\([^=]*\)=.*/ \1/p' "$work/named" | sort -u | tr -d '\n')
# index MIRROR: indexes MIRROR's pool: every package in the record's first
# suite, none in the others
index() {
    local suite arch dist
    while read -r suite _; do
        dist=$1/dists/$suite
        for arch in $architectures; do
            mkdir -p "$dist/main/binary-$arch"
            if [ "$suite" = "$(field "$record" Build-Distribution)" ]; then
                (cd "$1" && apt-ftparchive --arch "$arch" packages pool) >"$dist/main/binary-$arch/Packages"
            else
                : >"$dist/main/binary-$arch/Packages"
            fi
            gzip -k9n "$dist/main/binary-$arch/Packages"
        done
        apt-ftparchive -o APT::FTPArchive::Release::Suite="$suite" -o APT::FTPArchive::Release::Codename="$suite" \
            -o APT::FTPArchive::Release::Architectures="$architectures" \
            -o APT::FTPArchive::Release::Components=main \
            -o APT::FTPArchive::Release::Date="Mon, 01 Jan 2024 00:00:00 UTC" release "$dist" |
            sed '/^Date:/a Valid-Until: Mon, 08 Jan 2024 00:00:00 UTC' >"$work/Release"
        gpg --batch --yes --local-user "$mirror_key" --clearsign --output "$dist/InRelease" "$work/Release"
    done <<<"$(field "$record" Archive-Dates)"
}
index "$work/www/mirror"
serve "$work/www"
mirror=$served/mirror

echo "== The release, verified by making it again from that mirror alone"
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
git clone -q . "$work/theirs"
chown -R evens-ci: "$work/theirs"
cp -r "$release" "$work/again"
printf 'Dir::Etc::sourcelist "/dev/null";\nDir::Etc::sourceparts "%s";\n' "$work/no-sources" >"$work/apt.conf"
mkdir "$work/no-sources"
verify_from() { # verify_from MIRROR ARG...: verifies from MIRROR alone, as the user would
    env -u GIT_CONFIG_COUNT -u GIT_CONFIG_KEY_0 -u GIT_CONFIG_VALUE_0 -u GNUPGHOME APT_CONFIG="$work/apt.conf" \
        sh "$work/theirs/tools/verify.sh" --mirror "$1" --keyring "$work/mirror-key.gpg" "${@:2}"
}
# The release as the README fetches it from where it is served.
mkdir -p "$work/www/evens/releases"
cp -r "$release" "$work/www/evens/releases/$version"
awk '/^```sh$/ { code = 1; block = ""; next } /^```$/ { if (block ~ /releases\/<version>\/evens-<version>\.build-record/) print block; code = 0 }
    code { block = block $0 "\n" }' README.md | sed "s|<address>|$served/evens|g; s|<version>|$version|g" >"$work/fetch.sh"
[ -s "$work/fetch.sh" ] || fail "the README does not say how to fetch a release"
(cd "$work" && bash -e "$work/fetch.sh")
fetched=$work/evens-$version/$name
diff -r "$release" "$work/evens-$version"
SECONDS=0
verify_from "$mirror" --keep "$work/again" "$fetched"
echo "Verified in $SECONDS s."
# What it kept is what it made, unsigned: the earlier release is gone.
read -r -a targets <<<"$(field "$record" Build-Targets)"
layout_signatures "$version" "$(layout_has "$record")" "${targets[@]}" | while read -r signature _ signed; do
    [ "$signature" = "$signed" ] || [ ! -e "$work/again/$signature" ] ||
        fail "verify kept $signature of the release that it replaced"
done

echo "== A mirror that lacks a version that the record names"
lacking=$(grep -m1 '^strace=' "$work/named")
mkdir -p "$work/www/lacking"
cp -rs "$work/www/mirror/pool" "$work/www/lacking/"
rm "$work/www/lacking/pool/main/strace_"*
index "$work/www/lacking"
if verify_from "$served/lacking" "$record" >"$work/lacking.log" 2>&1; then
    cat "$work/lacking.log"
    fail "verify passed with a mirror that lacks $lacking"
fi
cat "$work/lacking.log"
grep -qx "  strace ${lacking#*=}" "$work/lacking.log" || fail "verify did not name $lacking"
grep -q '^  debian: the first snapshot at or after .*https://snapshot.debian.org/archive/debian/?year=' "$work/lacking.log" ||
    fail "verify did not give the snapshot archive's addresses"

echo "== A record without the files beside it, or without one"
missing() { # missing FILE...: verify of the record with only FILEs beside it names every other MISSING
    rm -rf "$work/partial" && mkdir "$work/partial"
    cp "$record" "${@/#/$release/}" "$work/partial/"
    if sh tools/verify.sh --made "$work/again" "$work/partial/$name" >"$work/partial.log" 2>&1; then
        cat "$work/partial.log" && fail "verify passed with files missing"
    fi
    lacks 'BAD|DIFFERS' cat "$work/partial.log"
    grep -q "^SHA256SUMS: MISSING beside the record$" "$work/partial.log" ||
        { cat "$work/partial.log" && fail "verify did not name SHA256SUMS as missing"; }
    grep -q "whole release folder" "$work/partial.log"
}
missing
missing SHA256SUMS.asc

echo "== A record with a checksum changed"
cp -r "$release" "$work/changed"
changed=$(field "$record" Checksums-Sha256 | sed -n '1s/.* //p')
sed -i '/^Checksums-Sha256:/{n;s/^ 0/ 1/;t;s/^ ./ 0/;}' "$work/changed/$name"
differ "$record" "$work/changed/$name"
if sh tools/verify.sh --made "$work/again" "$work/changed/$name" >"$work/verify.log"; then
    cat "$work/verify.log"
    fail "verify passed a record with the checksum of $changed changed"
fi
cat "$work/verify.log"
grep -qx "$changed: DIFFERS" "$work/verify.log" || fail "verify did not name $changed as the one that differs"
echo "A changed checksum fails, naming $changed."
