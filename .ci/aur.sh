#!/usr/bin/env bash
# The release's AUR package build, evens-bin, as an Arch user builds it,
# from the folder where .ci/apt-and-dnf.sh published the release, served on
# 127.0.0.1: its .SRCINFO is what makepkg --printsrcinfo prints for its
# PKGBUILD, byte for byte; makepkg builds it, as a user, downloading the
# archive, and pacman installs it into an empty root, where the program,
# the one of the archive, runs, with its manual page and licence where Arch
# puts them, and meets a dependency on evens of its version. Its first line
# names the record's maintainer. With one checksum changed, makepkg refuses
# to build. Its values go in as data: a summary that holds quotes and
# commands makes a PKGBUILD that runs none, and whose .SRCINFO is still
# makepkg's; a maintainer that holds a line break, which would end the
# comment, is refused.
# Then the source package, evens: makepkg, as a user who holds the
# publisher's keys, downloads the served source release and its signature,
# checks both, builds and tests it, and pacman installs it, with just its
# files; each of evens and evens-bin replaces the other, and meets a
# dependency on evens. makepkg refuses a source release signed by another
# key, and a changed one beside the publisher's signature.
# Usage: bash .ci/aur.sh RELEASE VERSION WWW URL
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 www=$3 url=$4
record=$release/$(release_file record "$version" "")
read -r -a targets <<<"$(field "$record" Build-Targets)"
pkgbuild=$(release_file aur-pkgbuild "$version" url "${targets[@]}")
srcinfo=$(release_file aur-srcinfo "$version" url "${targets[@]}")
archive=$(release_file archive "$version" "" "$(host_target)")
throwaway_user
built=$work/built
mkdir "$built"
# makepkg's own download, from the served release, as the README has it.
curl -fsSL -o "$built/PKGBUILD" "$url/releases/$version/$pkgbuild"
cmp "$built/PKGBUILD" "$release/$pkgbuild"
cmp "$www/evens/releases/$version/$srcinfo" "$release/$srcinfo"
[ "$(sed -n 1p "$built/PKGBUILD")" = "# Maintainer: $(field "$record" Maintainer)" ] ||
    fail "the PKGBUILD's first line does not name the record's maintainer: $(sed -n 1p "$built/PKGBUILD")"
chown -R "$user:" "$built"
# The README's download, as typed, as the user: the newest release's.
mkdir "$work/typed"
chown "$user:" "$work/typed"
as_user "$work/typed" sh -c "$(readme '^mkdir evens-bin ')"
cmp "$work/typed/evens-bin/PKGBUILD" "$www/evens/$pkgbuild"

echo "== .SRCINFO, as makepkg prints it"
as_user "$built" makepkg --printsrcinfo | cmp - "$release/$srcinfo"

echo "== Built by makepkg, as a user, and installed by pacman into an empty root"
as_user "$built" makepkg --noconfirm >"$work/makepkg.log" 2>&1 || { cat "$work/makepkg.log" && fail "makepkg failed"; }
package=$(cd "$built" && echo evens-bin-"$version"-1-*.pkg.tar*)
[ -f "$built/$package" ] || fail "makepkg made no package: $package"
arch=$work/arch
mkdir -p "$arch/var/lib/pacman"
# pacman checks the free space of the root's mount point, which it cannot
# find where / is no mount point, as in a chroot: that check is left out.
grep -v '^CheckSpace' /etc/pacman.conf >"$work/pacman.conf"
pacman=(pacman --config "$work/pacman.conf" --root "$arch" --dbpath "$arch/var/lib/pacman")
"${pacman[@]}" --noconfirm -U "$built/$package" >"$work/pacman.log" 2>&1 ||
    { cat "$work/pacman.log" && fail "pacman did not install $package"; }
"${pacman[@]}" -Qi evens-bin | awk '$1 == "Provides" || $1 == "Conflicts" || $1 == "Version"' |
    diff - <(printf '%s\n' "Version         : $version-1" "Provides        : evens=$version" "Conflicts With  : evens")
# What a package that needs this version of evens asks for is there.
"${pacman[@]}" -T "evens>=$version" "evens=$version" || fail "evens-bin does not meet a dependency on evens $version"
"${pacman[@]}" -Qlq evens-bin | root=$arch/ awk 'index($0, ENVIRON["root"]) == 1 { $0 = "/" substr($0, length(ENVIRON["root"]) + 1) } { print }' |
    diff - <(printf '%s\n' /usr/ /usr/bin/ /usr/bin/evens \
    /usr/share/ /usr/share/licenses/ /usr/share/licenses/evens-bin/ /usr/share/licenses/evens-bin/LICENSE \
    /usr/share/licenses/evens-bin/THIRD-PARTY-NOTICES.txt /usr/share/man/ /usr/share/man/man1/ /usr/share/man/man1/evens.1.gz)
"$arch/usr/bin/evens" | cmp - tests/listing-lf.txt
tar -xzOf "$release/$archive" "${archive%.tar.gz}/bin/evens" | cmp - "$arch/usr/bin/evens"
cmp LICENSE "$arch/usr/share/licenses/evens-bin/LICENSE"

echo "== A changed checksum: makepkg refuses to build"
changed=$work/changed
mkdir "$changed"
awk '/^sha256sums_x86_64=/ { c = substr($0, 21, 1); $0 = substr($0, 1, 20) (c == "0" ? "1" : "0") substr($0, 22) } { print }' \
    "$release/$pkgbuild" >"$changed/PKGBUILD"
differ "$release/$pkgbuild" "$changed/PKGBUILD"
chown -R "$user:" "$changed"
if as_user "$changed" makepkg --noconfirm >"$work/changed.log" 2>&1; then fail "makepkg built with a changed checksum"; fi
grep -F "$archive ... FAILED" "$work/changed.log"
[ -z "$(find "$changed" -name '*.pkg.tar*')" ] || fail "makepkg left a package, with a changed checksum"

echo "== A maintainer and a summary as an attacker would write them"
hostile=$work/hostile
if hostile_make aur Maintainer "Bar <bar@barworks.internal>
 touch $hostile/canary" "$release/$archive" "$version" "$(field "$record" Commit)" "$url" 2>"$work/refused.log"; then
    fail "aur's make took a maintainer that holds a line break"
fi
grep -F "aur: the maintainer holds a line break or another control character" "$work/refused.log"
[ ! -e "$hostile/out/aur" ] || fail "aur's make, refusing the maintainer, left $hostile/out/aur"
hostile_make aur Summary "it's \$(touch $hostile/canary) \`touch $hostile/canary\`   spaced" "$release/$archive" \
    "$version" "$(field "$record" Commit)" "$url"
# Where the user may write, so that a command that ran would leave its canary.
chown -R "$user:" "$hostile"
as_user "$hostile/out/aur" makepkg --printsrcinfo | cmp - "$hostile/out/$srcinfo"
grep -xF "	pkgdesc = it's \$(touch $hostile/canary) \`touch $hostile/canary\` spaced" "$hostile/out/$srcinfo"
[ ! -e "$hostile/canary" ] || fail "the PKGBUILD ran a command of the summary's"

echo "== evens, built by makepkg as a user from the served source release and its signature, and its tests"
source_pkgbuild=$(release_file aur-source "$version" key,url "${targets[@]}")
source_srcinfo=$(release_file aur-source-srcinfo "$version" key,url "${targets[@]}")
tarball=$(release_file source "$version" "")
from_source=$work/from-source
mkdir "$from_source"
curl -fsSL --max-time 60 --max-filesize 1048576 -o "$from_source/PKGBUILD" "$url/releases/$version/$source_pkgbuild"
cmp "$from_source/PKGBUILD" "$release/$source_pkgbuild"
cmp "$www/evens/releases/$version/$source_srcinfo" "$release/$source_srcinfo"
# makepkg checks the signature with the keys of the user's GnuPG: the
# publisher's, as the release holds them, and validpgpkeys names them.
cp "$release/$(release_file keyring-armour "$version" key)" "$work/keys.asc"
chown -R "$user:" "$from_source" "$work/keys.asc"
gnupgs+=("$work/home/.gnupg")
as_user "$work/home" gpg --batch --quiet --import "$work/keys.asc"
as_user "$from_source" makepkg --printsrcinfo | cmp - "$release/$source_srcinfo"
# The host is Debian's: pacman's database knows none of the packages that
# build it, which the host has.
as_user "$from_source" makepkg --nodeps --noconfirm >"$work/from-source.log" 2>&1 ||
    { cat "$work/from-source.log" && fail "makepkg failed to build evens"; }
grep -F "    $tarball ... Passed" "$work/from-source.log" | sed -n 2p | grep . ||
    { cat "$work/from-source.log" && fail "makepkg did not check both the checksum and the signature of $tarball"; }
grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$work/from-source.log" ||
    { cat "$work/from-source.log" && fail "check() ran no tests, or some failed"; }
! grep -F '***Skipped' "$work/from-source.log" || fail "check() skipped a test"
source_package=$(cd "$from_source" && echo evens-"$version"-1-*.pkg.tar*)
[ -f "$from_source/$source_package" ] || fail "makepkg made no package: $source_package"
from_source_root=$work/from-source-root
mkdir -p "$from_source_root/var/lib/pacman"
pacman=(pacman --config "$work/pacman.conf" --root "$from_source_root" --dbpath "$from_source_root/var/lib/pacman")
"${pacman[@]}" --noconfirm -U "$from_source/$source_package" >"$work/pacman.log" 2>&1 ||
    { cat "$work/pacman.log" && fail "pacman did not install $source_package"; }
"${pacman[@]}" -Qi evens | awk '$1 == "Provides" || $1 == "Conflicts" || $1 == "Version"' |
    diff - <(printf '%s\n' "Version         : $version-1" "Provides        : None" "Conflicts With  : evens-bin")
"${pacman[@]}" -Qlq evens | root=$from_source_root/ awk 'index($0, ENVIRON["root"]) == 1 { $0 = "/" substr($0, length(ENVIRON["root"]) + 1) } { print }' |
    diff - <(printf '%s\n' /usr/ /usr/bin/ /usr/bin/evens /usr/share/ /usr/share/licenses/ /usr/share/licenses/evens/ \
        /usr/share/licenses/evens/LICENSE /usr/share/man/ /usr/share/man/man1/ /usr/share/man/man1/evens.1.gz)
"$from_source_root/usr/bin/evens" | cmp - tests/listing-lf.txt
cmp LICENSE "$from_source_root/usr/share/licenses/evens/LICENSE"

echo "== Either package stands for the other: each replaces the other, and meets a dependency on evens"
# --ask 4 answers yes to pacman's question whether to remove the package
# that conflicts.
for each in "$built/$package evens-bin evens" "$from_source/$source_package evens evens-bin"; do
    read -r file name other <<<"$each"
    "${pacman[@]}" --noconfirm --ask 4 -U "$file" >"$work/pacman.log" 2>&1 ||
        { cat "$work/pacman.log" && fail "pacman did not put $name in the place of $other"; }
    "${pacman[@]}" -Qq | diff - <(echo "$name")
    "${pacman[@]}" -T "evens>=$version" || fail "$name does not meet a dependency on evens $version"
done

echo "== A source release or a signature that is not the publisher's: makepkg refuses"
attacker=$work/attacker-gnupg
mkdir -m 700 "$attacker"
GNUPGHOME=$attacker fingerprint attacker >/dev/null
GNUPGHOME=$attacker gpg --armor --export attacker@example.org >"$work/attacker.asc"
chown "$user:" "$work/attacker.asc"
as_user "$work/home" gpg --batch --quiet --import "$work/attacker.asc"
cp "$release/$tarball" "$work/changed.tar.gz"
flip "$work/changed.tar.gz"
# Each case: the tarball, the signature, and makepkg's words. A changed
# tarball comes with a PKGBUILD whose checksum is its own, as an attacker who
# serves both would write it.
while IFS='|' read -r case served signed said; do
    refused=$work/refused
    rm -rf "$refused" && mkdir "$refused"
    cp "$served" "$refused/$tarball"
    if [ "$signed" = publisher ]; then
        cp "$release/$tarball.asc" "$refused/"
    else
        GNUPGHOME=$attacker gpg --batch --armor --detach-sign --output "$refused/$tarball.asc" "$served"
    fi
    sum=$(sha256sum <"$served" | cut -d' ' -f1) awk '/^sha256sums=/ { sub(/\047[0-9a-f]+\047/, "\047" ENVIRON["sum"] "\047") } { print }' \
        "$from_source/PKGBUILD" >"$refused/PKGBUILD"
    chown -R "$user:" "$refused"
    if as_user "$refused" makepkg --verifysource --nodeps --noconfirm >"$work/refused.log" 2>&1; then
        cat "$work/refused.log" && fail "$case: makepkg took it"
    fi
    grep -F "$tarball ... FAILED ($said" "$work/refused.log" || { cat "$work/refused.log" && fail "$case: makepkg did not say $said"; }
done <<END
signed by another key|$release/$tarball|attacker|invalid public key
changed, and signed by the publisher|$work/changed.tar.gz|publisher|bad signature from public key
END
