# The signed release, served over HTTP on 127.0.0.1, as users install from
# it. In a fresh Debian root, with only its evens.sources, the README's
# commands install evens; a release of 1.0.1 served in its place comes in
# with apt upgrade; removing it leaves none of its files. Then the same root
# refuses a repository signed by another key, a package changed after its
# index was made, and an index changed after it was signed.
echo "== The apt repository, in a fresh Debian root"
cp -r "$release" "$work/www/evens"
debian=$work/debian
mmdebstrap --variant=apt --include=curl,ca-certificates bookworm "$debian" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$work/mmdebstrap.log"; exit 1; }
rm "$debian/etc/apt/sources.list"
echo 'APT::Get::Assume-Yes "true";' >"$debian/etc/apt/apt.conf.d/90yes"
in_debian() { # in_debian COMMAND: runs the shell COMMAND in the root
    unshare --mount --propagation private sh -c 'mount -t proc proc "$1/proc" &&
        mount --bind /dev/pts "$1/dev/pts" && exec chroot "$1" sh -c "$2"' sh "$debian" "$1"
}
readme() { # readme PATTERN: the README's command lines that match, but for sudo, which root needs not
    sed -n 's|<address>|'"$served/evens"'|; s/sudo //g; \|'"$1"'|p' README.md | grep . ||
        { echo "the README has no command like $1" >&2 && return 1; }
}
add=$(readme '^curl .*evens\.sources$')
install=$(readme '^apt update && apt install evens$')
in_debian "$add && $install"
in_debian 'evens' | cmp - tests/listing-lf.txt
in_debian 'dpkg -L evens' | while read -r path; do
    [ -d "$debian$path" ] || echo "$path"
done >"$work/apt-files"
[ -s "$work/apt-files" ]

echo "== 1.0.1, served in its place, comes in with apt upgrade"
git clone -q . "$work/next"
(
    cd "$work/next"
    sed -i 's/^project(evens VERSION [0-9.]*$/project(evens VERSION 1.0.1/' CMakeLists.txt
    git -c user.name=CI -c user.email=ci@example.org commit -q -a -m "Version 1.0.1"
    EVENS_SIGNING_KEY=$key EVENS_RELEASE_URL=$served/evens sh tools/release.sh --target linux
)
rm -rf "$work/www/evens"
cp -r "$work/next/build-release" "$work/www/evens"
in_debian 'apt update && apt upgrade'
[ "$(in_debian "dpkg-query -W -f '\${Version}' evens")" = 1.0.1 ]
in_debian 'evens' | cmp - tests/listing-lf.txt

echo "== Refused: another key, a changed package, a changed index"
good=$work/www/good
mv "$work/www/evens" "$good"
refused() { # refused PATTERN COMMAND: COMMAND fails in the root, as apt says PATTERN
    in_debian 'rm -rf /var/lib/apt/lists/* /var/cache/apt/archives/*.deb' 
    if in_debian "$2" >"$work/apt.log" 2>&1; then
        cat "$work/apt.log" && echo "apt took what it should refuse" >&2 && exit 1
    fi
    grep -E "$1" "$work/apt.log"
    rm -rf "$work/www/evens"
}
GNUPGHOME=$work/other
mkdir -m 700 "$GNUPGHOME"
fingerprint other >/dev/null
cp -r "$good" "$work/www/evens"
(cd "$work/www/evens/apt/dists/stable" &&
    gpg --batch --yes --armor --detach-sign --output Release.gpg Release &&
    gpg --batch --yes --clearsign --output InRelease Release)
refused 'NO_PUBKEY|not signed' 'apt update'
GNUPGHOME=$work/gnupg
cp -r "$good" "$work/www/evens"
printf 'x' | dd of="$work/www/evens/apt/pool/main/e/evens/evens_1.0.1_amd64.deb" bs=1 seek=100 conv=notrunc 2>/dev/null
refused 'Hash Sum mismatch' 'apt update && apt install --reinstall evens'
cp -r "$good" "$work/www/evens"
index=$work/www/evens/apt/dists/stable/main/binary-amd64
sed -i 's/^Version: 1.0.1$/Version: 1.0.2/' "$index/Packages"
gzip -9 -n -c "$index/Packages" >"$index/Packages.gz"
refused 'Hash Sum mismatch|unexpected size' 'apt update'

echo "== Removed, it leaves none of its files"
mv "$good" "$work/www/evens"
remove=$(readme '^apt purge evens && .*')
in_debian "apt update && $remove"
[ ! -e "$debian/etc/apt/sources.list.d/evens.sources" ]
while read -r path; do
    [ ! -e "$debian$path" ] || { echo "$path is left after the purge" >&2 && exit 1; }
done <"$work/apt-files"
