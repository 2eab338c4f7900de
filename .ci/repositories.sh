# The signed release, served over HTTP on 127.0.0.1, as users install from
# it: with apt in a fresh Debian root that has only its evens.sources, with
# the README's commands, and with dnf into an empty root that has only its
# evens.repo and key. A release of 1.0.1 served in its place comes in with
# an upgrade, and removing evens leaves none of its files. Both refuse a
# repository signed by another key and a package changed after its index was
# made; apt an index changed after it was signed too.
cp -r "$release" "$work/www/evens"
readme() { # readme PATTERN: the README's command lines that match, but for sudo, which root needs not
    sed -n 's|<address>|'"$served/evens"'|; s/sudo //g; \|'"$1"'|p' README.md | grep . ||
        { echo "the README has no command like $1" >&2 && return 1; }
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
curl -fsS -o "$fedora/etc/yum.repos.d/evens.repo" "$served/evens/evens.repo"
curl -fsS -o "$fedora/etc/pki/rpm-gpg/RPM-GPG-KEY-evens" "$served/evens/evens-archive-keyring.asc"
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

echo "== 1.0.1, served in its place, comes in with apt upgrade and dnf upgrade"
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
in_debian evens | cmp - tests/listing-lf.txt
"${dnf[@]}" upgrade
[ "$(rpm --root "$fedora" -q --qf '%{VERSION}' evens)" = 1.0.1 ]
chroot "$fedora" /usr/bin/evens | cmp - tests/listing-lf.txt

echo "== Refused: another key, a changed package, a changed index"
good=$work/www/good
mv "$work/www/evens" "$good"
refused() { # refused PATTERN COMMAND...: COMMAND fails, saying PATTERN
    rm -rf "$debian"/var/lib/apt/lists/* "$debian"/var/cache/apt/archives/*.deb
    if "${@:2}" >"$work/refused.log" 2>&1; then
        cat "$work/refused.log" && echo "$2 took what it should refuse" >&2 && exit 1
    fi
    grep -E "$1" "$work/refused.log" || { cat "$work/refused.log" && exit 1; }
    rm -rf "$work/www/evens"
}
GNUPGHOME=$work/other
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
fingerprint other >/dev/null
cp -r "$good" "$work/www/evens"
(
    cd "$work/www/evens"
    gpg --batch --yes --armor --detach-sign --output apt/dists/stable/Release.gpg apt/dists/stable/Release
    gpg --batch --yes --clearsign --output apt/dists/stable/InRelease apt/dists/stable/Release
    gpg --batch --yes --armor --detach-sign --output rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml
)
GNUPGHOME=$work/gnupg
cp -r "$work/www/evens" "$work/www/other"
refused 'NO_PUBKEY' in_debian 'apt update'
mv "$work/www/other" "$work/www/evens"
refused 'GPG signature verification error' "${dnf[@]}" upgrade
changed() { # changed FILE: a copy of the good release served, with one byte of FILE changed
    cp -r "$good" "$work/www/evens"
    printf 'x' | dd of="$work/www/evens/$1" bs=1 seek=100 conv=notrunc 2>/dev/null
}
changed apt/pool/main/e/evens/evens_1.0.1_amd64.deb
refused 'Hash Sum mismatch' in_debian 'apt update && apt install --reinstall evens'
changed rpm/evens-1.0.1-1.x86_64.rpm
refused "checksum doesn't match" "${dnf[@]}" reinstall evens
cp -r "$good" "$work/www/evens"
index=$work/www/evens/apt/dists/stable/main/binary-amd64
sed -i 's/^Version: 1.0.1$/Version: 1.0.2/' "$index/Packages"
gzip -9 -n -c "$index/Packages" >"$index/Packages.gz"
refused 'Hash Sum mismatch|unexpected size' in_debian 'apt update'

echo "== Removed, evens leaves none of its files"
mv "$good" "$work/www/evens"
remove=$(readme '^apt purge evens && .*')
in_debian "apt update && $remove"
[ ! -e "$debian/etc/apt/sources.list.d/evens.sources" ]
"${dnf[@]}" remove evens
for path in $(cat "$work/deb-files"); do
    [ ! -e "$debian$path" ] || { echo "$path is left after apt purge" >&2 && exit 1; }
done
for path in $(cat "$work/rpm-files"); do
    [ ! -e "$fedora$path" ] || { echo "$path is left after dnf remove" >&2 && exit 1; }
done
