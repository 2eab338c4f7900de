#!/usr/bin/env bash
# The signed release, served over HTTP on 127.0.0.1, as users install from
# it: with apt in a fresh Debian root that has only its evens.sources, with
# the README's commands, and with dnf into an empty root that has only its
# evens.repo and key. The next version's release, served in its place,
# comes in with an upgrade, and removing evens leaves none of its files;
# its Windows installer replaces the first one's under Wine, which then
# refuses to take its place.
# Both refuse a repository signed by another key and a package changed
# after its index was made; apt an index changed after it was signed too.
# Usage: bash .ci/apt-and-dnf.sh RELEASE VERSION KEY WWW URL
#   KEY  the fingerprint of the key that signed RELEASE, in GNUPGHOME
#   URL  the address of WWW/evens, served for the whole run
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
# shellcheck source=tools/lib/signing.sh
. tools/lib/signing.sh
release=$1 version=$2 key=$3 www=$4 url=$5
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(field "$release/$(release_file record "$version" "")" Source-Date-Epoch)
host=$(host_target) windows=$(windows_target)
next=$(next_version "$version")
cp -r "$release" "$www/evens"
readme() { # readme PATTERN: the README's command lines that match, but for sudo, which root needs not
    sed -n 's|<address>|'"$url"'|; s/sudo //g; \|'"$1"'|p' README.md | grep . ||
        fail "the README has no command like $1"
}

echo "== apt, in a fresh Debian root"
debian=$work/debian
mmdebstrap --variant=apt --include=curl,ca-certificates bookworm "$debian" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$work/mmdebstrap.log"; exit 1; }
rm "$debian/etc/apt/sources.list"
echo 'APT::Get::Assume-Yes "true";' >"$debian/etc/apt/apt.conf.d/90yes"
# apt needs nothing mounted in the root, but a terminal for its log, which
# it does without.
in_debian() { # in_debian COMMAND: runs the shell COMMAND in the root
    chroot "$debian" sh -c "$1"
}
add=$(readme '^curl .*evens\.sources$')
install=$(readme '^apt update && apt install evens$')
in_debian "$add && $install"
in_debian evens | cmp - tests/listing-lf.txt
in_debian 'dpkg -L evens' | while read -r path; do
    [ -d "$debian$path" ] || echo "$path"
done >"$work/deb-files"
[ -s "$work/deb-files" ]

echo "== dnf, into an empty root"
fedora=$work/fedora
mkdir -p "$fedora/etc/yum.repos.d" "$fedora/etc/pki/rpm-gpg"
curl -fsS -o "$fedora/etc/yum.repos.d/evens.repo" "$url/evens.repo"
curl -fsS -o "$fedora/etc/pki/rpm-gpg/RPM-GPG-KEY-evens" "$url/evens-archive-keyring.asc"
# With --installroot, dnf reads a file:// key from the host, not the root;
# and Debian's dnf.conf skips a repository that fails, a bad signature
# among its reasons.
dnf=(dnf -y --installroot="$fedora" --releasever=1 --setopt=reposdir="$fedora/etc/yum.repos.d"
    --setopt=evens.gpgkey="file://$fedora/etc/pki/rpm-gpg/RPM-GPG-KEY-evens"
    --setopt=skip_if_unavailable=False --refresh)
"${dnf[@]}" install evens
chroot "$fedora" /usr/bin/evens | cmp - tests/listing-lf.txt
rpm --root "$fedora" -ql evens | while read -r path; do
    [ -d "$fedora$path" ] || echo "$path"
done >"$work/rpm-files"
[ -s "$work/rpm-files" ]

echo "== Each architecture's package, as apt picks it, and the 32-bit ARM one, as dnf picks it for ARMv7"
read -r -a targets <<<"$(field "$release/$(release_file record "$version" "")" Build-Targets)"
# Those of other architectures than the root's own, whose package is in.
archs=$(layout_files "$version" key "${targets[@]}" |
    awk -v native="$(in_debian 'dpkg --print-architecture')" '$1 == "deb" && $3 != native { print $3 }')
for arch in $archs; do in_debian "dpkg --add-architecture $arch"; done
in_debian 'apt update'
for arch in $archs; do
    in_debian "apt-get install -s evens:$arch" | grep "^Inst evens:$arch ($version " ||
        fail "apt does not pick evens $version for $arch"
done
# dnf on an armv7hl system takes the armv6hl package.
arm=$(layout_files "$version" key "${targets[@]}" | awk '$1 == "rpm" && $3 == "armv6hl" { print $6 }')
[ -n "$arm" ] || fail "the release has no armv6hl package"
"${dnf[@]}" --installroot="$work/armv7hl" --forcearch=armv7hl --downloadonly --destdir="$work/armv7hl-rpms" \
    install evens
[ "$(ls "$work/armv7hl-rpms")" = "$arm" ] || fail "dnf did not take $arm for an armv7hl system"
for arch in $archs; do in_debian "dpkg --remove-architecture $arch"; done

echo "== $next, served in its place, comes in with apt upgrade and dnf upgrade"
git clone -q . "$work/next"
(
    cd "$work/next"
    new_version "$next"
    EVENS_SIGNING_KEY=$key EVENS_RELEASE_URL=$url sh tools/release.sh --target "$host" --target "$windows"
)
rm -rf "$www/evens"
cp -r "$work/next/build-release" "$www/evens"
in_debian 'apt update && apt upgrade'
[ "$(in_debian "dpkg-query -W -f '\${Version}' evens")" = "$next" ]
in_debian evens | cmp - tests/listing-lf.txt
"${dnf[@]}" upgrade
[ "$(rpm --root "$fedora" -q --qf '%{VERSION}' evens)" = "$next" ]
chroot "$fedora" /usr/bin/evens | cmp - tests/listing-lf.txt

echo "== The Windows installer of $next replaces that of $version, which cannot replace it"
mkdir "$work/windows"
wine_at "$work/windows"
"${wine[@]}" --start wine wineserver
"${wine[@]}" wine msiexec /i "$release/$(release_file msi "$version" "" "$windows")" /qn
"${wine[@]}" wine msiexec /i "$work/next/build-release/$(release_file msi "$next" "" "$windows")" /qn
[ "$(installed evens | cut -d' ' -f1)" = "$next" ] || fail "Installed apps holds $(installed evens), not $next alone"
if "${wine[@]}" wine msiexec /i "$release/$(release_file msi "$version" "" "$windows")" /qn; then
    fail "the installer of $version replaced that of $next"
fi
[ "$(installed evens | cut -d' ' -f1)" = "$next" ] || fail "Installed apps holds $(installed evens), not $next alone"
"${wine[@]}" --stop wineserver

echo "== Refused: another key, a changed package, a changed index"
good=$www/good
mv "$www/evens" "$good"
refused() { # refused PATTERN COMMAND...: COMMAND fails, saying PATTERN
    rm -rf "$debian"/var/lib/apt/lists/* "$debian"/var/cache/apt/archives/*.deb
    if "${@:2}" >"$work/refused.log" 2>&1; then
        cat "$work/refused.log"
        fail "$2 took what it should refuse"
    fi
    grep -E "$1" "$work/refused.log" || { cat "$work/refused.log" && exit 1; }
    rm -rf "$www/evens"
}
export GNUPGHOME=$work/other
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
other=$(fingerprint other)
cp -r "$good" "$www/evens"
layout_signatures "$next" key "$host" | while read -r signature how signed; do
    sign "$how" "$www/evens/$signed" "$www/evens/$signature" "$other"
done
cp -r "$www/evens" "$www/other"
refused 'NO_PUBKEY' in_debian 'apt update'
mv "$www/other" "$www/evens"
refused 'GPG signature verification error' "${dnf[@]}" upgrade
spoilt() { # spoilt FILE: a copy of the good release served, with one byte of FILE changed
    cp -r "$good" "$www/evens"
    printf 'x' | dd of="$www/evens/$1" bs=1 seek=100 conv=notrunc 2>/dev/null
}
spoilt "$(release_file apt-package "$next" key "$host")"
refused 'Hash Sum mismatch' in_debian 'apt update && apt install --reinstall evens'
spoilt "$(release_file rpm-package "$next" key "$host")"
refused "checksum doesn't match" "${dnf[@]}" reinstall evens
cp -r "$good" "$www/evens"
index=$www/evens/$(release_file apt-packages "$next" key "$host")
sed -i "s/^Version: $next\$/Version: $(next_version "$next")/" "$index"
differ "$index" "$good/$(release_file apt-packages "$next" key "$host")"
gzip -9 -n -c "$index" >"$www/evens/$(release_file apt-packages-gz "$next" key "$host")"
refused 'Hash Sum mismatch|unexpected size' in_debian 'apt update'

echo "== Removed, evens leaves none of its files"
mv "$good" "$www/evens"
remove=$(readme '^apt purge evens && .*')
in_debian "apt update && $remove"
[ ! -e "$debian/etc/apt/sources.list.d/evens.sources" ]
"${dnf[@]}" remove evens
while read -r path; do
    [ ! -e "$debian$path" ] || fail "$path is left after apt purge"
done <"$work/deb-files"
while read -r path; do
    [ ! -e "$fedora$path" ] || fail "$path is left after dnf remove"
done <"$work/rpm-files"
