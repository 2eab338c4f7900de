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
