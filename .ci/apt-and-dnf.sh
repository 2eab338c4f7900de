#!/usr/bin/env bash
# The signed release, published with tools/publish.sh and served over HTTP
# on 127.0.0.1, as users install from it: with apt in a fresh Debian root,
# and with dnf into an empty root, each from the one package that the README
# has them install first. Then three more releases, published one after
# another, through a whole rotation of keys: a new key added beside the
# old, which still signs alone; the new key signing alone; and the old key
# retired, with time past its expiry for the users alone.
# At each step the users' plain upgrade brings
# the new version, with nothing fetched by hand, and a user whose
# evens.sources holds the key inline, as the README once gave it, fares as
# the README says. After each step of each publishing, every file that the
# served indexes name is there; and apt update, after each step of the
# first of the rotation's, in the middle of it too, asks for every index
# by hash, gets no 404 and takes a set of indexes that agree with the
# InRelease that it read, as the server's log shows.
# Older versions stay installable. The second
# release's Windows installer replaces the first one's under Wine, in the
# folder that was chosen for that one, where evens then runs from PATH,
# and refuses its place to it; Installed apps' command uninstalls it. apt and dnf refuse a repository signed by
# another key and a package changed after its index was made; apt an index
# changed after it was signed too.
# Usage: bash .ci/apt-and-dnf.sh RELEASE VERSION KEY WWW URL LOG
#   KEY  the fingerprint of the key that signed RELEASE, in GNUPGHOME
#   URL  the address of WWW/evens, served for the whole run
#   LOG  the log of the server of URL, a line for each request
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 old=$3 www=$4 url=$5 log=$6
served=$www/evens
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(field "$release/$(release_file record "$version" "")" Source-Date-Epoch)
host=$(host_target) windows=$(windows_target)
publish() { # publish RELEASE [COMMAND]: publishes it, checking what is served, and running COMMAND, after each step
    sh tools/publish.sh --then "python3 .ci/served.py '$served'${2:+ && $2}" "$1" "$served"
}
# by_hash COMMAND...: runs COMMAND, an apt update, which must say nothing of
# an index that it passed over (Ign:) or failed to get, while the server
# answers no request for the repository with a 404, and is asked for no
# index of its suite but by hash. A script, so that publish runs it too.
cat >"$work/by-hash" <<'SCRIPT'
set -euo pipefail
log=$1 prefix=$2 said=$(mktemp)
shift 2
from=$(wc -l <"$log")
"$@" >"$said" 2>&1 || { cat "$said" && echo "$* failed" && exit 1; }
# apt install says that it keeps no log where no terminal can be opened.
if grep -E '^(Ign|Err|W|E):' "$said" | grep -v '^E: Can not write log '; then
    echo "$* passed over an index, or failed to get one" && exit 1
fi
rm "$said"
tail -n +"$((from + 1))" "$log" | prefix=$prefix awk '
    match($0, /"GET [^ ]* HTTP\/1\.[01]" [0-9]+ /) {
        split(substr($0, RSTART + 1, RLENGTH - 2), request, /[" ]+/)
        if (index(request[2], ENVIRON["prefix"]) != 1) next
        path = substr(request[2], length(ENVIRON["prefix"]) + 1)
        if (request[4] !~ /^(200|304)$/) { print "the server answered " request[4] " for " path; bad = 1 }
        if (path ~ /^dists\// && path !~ /\/InRelease$/ && path !~ /\/by-hash\/SHA256\/[0-9a-f]+$/) {
            print "apt asked for " path ", not by hash"; bad = 1
        }
    }
    END { exit bad }'
SCRIPT
by_hash() { bash "$work/by-hash" "$log" "/${url#*://*/}/apt/" "$@"; }

echo "== $version, published"
publish "$release"

echo "== apt, in a fresh Debian root, and another whose evens.sources holds the key inline"
debian=$work/debian inline=$work/inline
mmdebstrap --variant=apt --include=curl,ca-certificates,faketime bookworm "$debian" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$work/mmdebstrap.log"; exit 1; }
rm "$debian/etc/apt/sources.list"
echo 'APT::Get::Assume-Yes "true";' >"$debian/etc/apt/apt.conf.d/90yes"
cp -a "$debian" "$inline"
cases=$work/cases
cp -a "$debian" "$cases"
# apt needs nothing mounted in the root, but a terminal for its log, which
# it does without.
in_debian() { # in_debian COMMAND: runs the shell COMMAND in the root
    chroot "$debian" sh -c "$1"
}
in_inline() { chroot "$inline" sh -c "$1"; }
in_debian "cd /root && $(readme '^curl .*evens-archive-keyring\.deb$') && $(readme '^apt install \./evens-archive-keyring\.deb$')"
by_hash chroot "$debian" sh -c "$(readme '^apt update && apt install evens$')"
in_debian evens | cmp - tests/listing-lf.txt
in_debian 'dpkg -L evens' | while read -r path; do
    [ -d "$debian$path" ] || echo "$path"
done >"$work/deb-files"
[ -s "$work/deb-files" ]
{
    grep -v '^Signed-By:' "$release/$(release_file apt-sources "$version" key,url)"
    echo "Signed-By:"
    sed -e 's/^$/./' -e 's/^/ /' "$release/$(release_file keyring-armour "$version" key)"
} >"$inline/etc/apt/sources.list.d/evens.sources"
in_inline 'apt update && apt install evens'

echo "== The keyring package keeps an evens.sources of the user's: a file, a link, a dangling link, a name taken"
keyring=$(release_file keyring-deb "$version" key,url "$host")
cp "$release/$keyring" "$cases/root/"
sources=$cases/etc/apt/sources.list.d
aside() { # aside: what sources.list.d holds of the user's, but evens.sources
    (cd "$sources" && find . -name 'evens.*' ! -name evens.sources -printf '%f %l %s\n' | sort)
}
for case in file link dangling taken; do
    echo "a source of the user's" >"$cases/etc/user.sources"
    case $case in
    file | taken) cp "$cases/etc/user.sources" "$sources/evens.sources" ;;
    link) ln -s /etc/user.sources "$sources/evens.sources" ;;
    dangling) ln -s /etc/none.sources "$sources/evens.sources" ;;
    esac
    moved=evens.sources.disabled
    [ "$case" != taken ] || { echo "the user's own" >"$sources/$moved" && moved=evens.sources.2.disabled; }
    expected=$({ aside && (cd "$sources" && find evens.sources -printf "$moved %l %s\n"); } | sort)
    for _ in 1 2; do
        chroot "$cases" dpkg -i "/root/$keyring" >"$work/keyring.log" || { cat "$work/keyring.log" && exit 1; }
        cmp "$sources/evens.sources" "$release/$(release_file apt-sources "$version" key,url)"
        [ "$(aside)" = "$expected" ] || fail "the $case evens.sources is not as the user had it, as $moved: $(aside)"
        lacks '^[WEN]:' chroot "$cases" sh -c 'apt-get update 2>&1' || fail "apt update, with the $case moved aside, warned"
        chroot "$cases" dpkg --purge evens-archive-keyring >/dev/null
        [ "$(aside)" = "$expected" ] || fail "the purge did not keep the $case evens.sources as $moved: $(aside)"
        [ ! -e "$sources/evens.sources" ] || fail "the purge left evens.sources"
    done
    rm -f "$sources"/evens.* "$cases/etc/user.sources"
    echo "kept: the user's evens.sources ($case), as $moved"
done

echo "== dnf, into an empty root"
fedora=$work/fedora
mkdir -p "$fedora"
# With --installroot, dnf reads a file:// key from the host, not the root;
# and Debian's dnf.conf skips a repository that fails, a bad signature
# among its reasons. A key that dnf has not seen it imports only when told
# yes, as the README says.
dnf=(dnf -y --installroot="$fedora" --releasever=1 --setopt=reposdir="$fedora/etc/yum.repos.d"
    --setopt=evens.gpgkey="file://$fedora/etc/pki/rpm-gpg/RPM-GPG-KEY-evens" --setopt=skip_if_unavailable=False)
for line in "$(readme '^dnf install .*evens-release\.noarch\.rpm$')" "$(readme '^dnf install evens$')"; do
    read -r -a words <<<"$line"
    "${dnf[@]}" "${words[@]:1}" 2>&1
done | tee "$work/dnf.log"
# asked KEY: dnf asked, in its last log, to trust the key KEY, and no other,
# twice, as the README says: for the index and for the packages
asked() {
    [ "$(sed -n 's/^Importing GPG key \(0x[0-9A-Fa-f]*\):$/\1/p' "$work/dnf.log" | sort | uniq -c | awk '{ print $1, $2 }')" = \
        "2 0x${1: -8}" ] || fail "dnf did not ask twice to trust the key $1 alone: $(grep '^Importing' "$work/dnf.log")"
}
asked "$old"
chroot "$fedora" /usr/bin/evens | cmp - tests/listing-lf.txt
rpm --root "$fedora" -ql evens evens-release | while read -r path; do
    [ -d "$fedora$path" ] || echo "$path"
done >"$work/rpm-files"
[ -s "$work/rpm-files" ]

echo "== Each architecture's package, as apt picks it, and the 32-bit ARM one, as dnf picks it for ARMv7"
read -r -a targets <<<"$(field "$release/$(release_file record "$version" "")" Build-Targets)"
# Those of other architectures than the root's own, whose package is in.
files=$(layout_files "$version" key "${targets[@]}")
archs=$(layout_get "$files" arch role=deb arch!="$(in_debian 'dpkg --print-architecture')")
for arch in $archs; do in_debian "dpkg --add-architecture $arch"; done
in_debian 'apt update'
for arch in $archs; do
    in_debian "apt-get install -s evens:$arch" | grep "^Inst evens:$arch ($version " ||
        fail "apt does not pick evens $version for $arch"
done
# dnf on an armv7hl system takes the armv6hl package.
arm=$(layout_get "$files" name role=rpm arch=armv6hl)
[ -n "$arm" ] || fail "the release has no armv6hl package"
"${dnf[@]}" --installroot="$work/armv7hl" --forcearch=armv7hl --downloadonly --destdir="$work/armv7hl-rpms" \
    install evens
[ "$(ls "$work/armv7hl-rpms")" = "$arm" ] || fail "dnf did not take $arm for an armv7hl system"
for arch in $archs; do in_debian "dpkg --remove-architecture $arch"; done

# The rotation, in a clone: each step commits the keys and a new version,
# makes its release in the kept root, after the earlier ones that are
# served, and publishes it.
git clone -q . "$work/next"
new=$(expiry=2y fingerprint successor)
keys() { # keys FINGERPRINT...: commits those keys, as GnuPG holds them now, as the publisher's
    gpg --armor --export "$@" >"$work/next/doc/signing-keys.asc"
    (cd "$work/next" && commit "The publisher's keys: $*")
}
step() { # step WHAT SIGNERS TARGET...: the next version, signed by SIGNERS, published
    local targets=() name between=
    for name in "${@:3}"; do targets+=(--target "$name"); done
    # The first is of two parts (1.0.0, then 1.1), which CMake, Debian, RPM
    # and Windows Installer all take; its publish has apt update, from no
    # lists, after each step, in the middle as well, where it reads the
    # last release's InRelease.
    if [ -z "${current:-}" ]; then
        current=$(echo "$version" | awk -F. '{ print $1 "." $2 + 1 }')
        between="bash '$work/by-hash' '$log' '/${url#*://*/}/apt/' chroot '$debian' \
            sh -c 'rm -rf /var/lib/apt/lists/* && apt-get update'"
    else
        current=$(next_version "$current")
    fi
    echo "== $current: $1"
    (
        cd "$work/next"
        new_version "$current"
        EVENS_SIGNING_KEY=$2 EVENS_RELEASE_URL=$url sh tools/release.sh "${targets[@]}" --pool "$served" \
            "$work/release-$current"
    )
    publish "$work/release-$current" "$between"
}
upgraded() { # upgraded [DAYS]: the users' plain upgrades bring $current, DAYS from now
    local apt=apt dnf=("${dnf[@]}")
    if [ $# = 1 ]; then
        # Debian's libfaketime; apt's downloads run as root, since it fails
        # in them once they drop to the user _apt.
        apt="LD_PRELOAD=/usr/\$LIB/faketime/libfaketime.so.1 FAKETIME=+$1d FAKETIME_DISABLE_SHM=1 apt -o APT::Sandbox::User=root"
        dnf=(faketime -f "+$1d" "${dnf[@]}")
    fi
    in_debian "$apt update && $apt upgrade"
    [ "$(in_debian "dpkg-query -W -f '\${Version}' evens evens-archive-keyring")" = "$current$current" ] ||
        fail "apt upgrade did not bring $current of evens and its keys"
    in_debian evens | cmp - tests/listing-lf.txt
    # Right after it is published, with no --refresh.
    "${dnf[@]}" upgrade 2>&1 | tee "$work/dnf.log"
    [ "$(rpm --root "$fedora" -q --qf '%{VERSION}' evens evens-release)" = "$current$current" ] ||
        fail "dnf upgrade did not bring $current of evens and its keys"
    chroot "$fedora" /usr/bin/evens | cmp - tests/listing-lf.txt
}

keys "$old" "$new"
step "a second key, committed, while the first signs alone" "$old" "$host" "$windows"
upgraded
first=$current
# The README says what befalls a user whose evens.sources holds the key.
in_inline 'apt update && apt upgrade'
[ "$(in_inline "dpkg-query -W -f '\${Version}' evens evens-archive-keyring")" = "$current$current" ] ||
    fail "apt upgrade did not bring $current and its keyring package over the inline evens.sources"
[ -f "$inline/etc/apt/sources.list.d/evens.sources.disabled" ] || fail "the inline evens.sources was not moved aside"
cmp "$inline/etc/apt/sources.list.d/evens.sources" "$work/release-$current/$(release_file apt-sources "$current" key,url)"
in_inline 'apt update 2>&1' | lacks 'W:|E:' cat

echo "== $version, older, stays installable, and is upgraded from again"
in_debian "apt install --allow-downgrades evens=$version" >/dev/null
[ "$(in_debian "dpkg-query -W -f '\${Version}' evens")" = "$version" ]
"${dnf[@]}" downgrade evens
[ "$(rpm --root "$fedora" -q --qf '%{VERSION}' evens)" = "$version" ]
upgraded

step "the second key signs alone" "$new" "$host"
upgraded
asked "$new"

# Past the first key's expiry, for the users alone.
keys "$new"
step "the first key retired, and its expiry passed" "$new" "$host"
upgraded 400

echo "== The Windows installer of $first replaces that of $version in the folder chosen for it, which cannot replace it"
mkdir "$work/windows"
wine_at "$work/windows"
"${wine[@]}" --start wine wineserver
path() { sh packaging/formats/msi/path.sh "$@" "${wine[@]}"; }
older=$release/$(release_file msi "$version" "" "$windows") newer=$work/release-$first/$(release_file msi "$first" "" "$windows")
chosen="C:\\my tools\\evens\\" drive=$work/windows/wine/drive_c
before=$(path)
"${wine[@]}" wine msiexec /i "$older" /qn "INSTALLDIR=$chosen"
# With no INSTALLDIR, as winget upgrade gives none. Wine leaves the ";" of
# the entry that the upgrade removes (path.sh), before the one it adds.
"${wine[@]}" wine msiexec /i "$newer" /qn
[ "$(installed evens | cut -f1,6)" = "$first	$chosen" ] || fail "Installed apps holds $(installed evens), not $first alone in $chosen"
[ ! -e "$drive/Program Files/evens" ] || fail "the upgrade to $first went to Program Files, not to $chosen"
[ "$(path --mend)" = "$before;$chosen" ] || fail "the upgrade to $first left PATH $(path), not one entry of $chosen"
mkdir "$work/windows/empty"
(cd "$work/windows/empty" && "${wine[@]}" wine cmd /c evens) | cmp - tests/listing-crlf.txt
if "${wine[@]}" wine msiexec /i "$older" /qn; then
    fail "the installer of $version replaced that of $first"
fi
[ "$(installed evens | cut -f1)" = "$first" ] || fail "Installed apps holds $(installed evens), not $first alone"
# As Installed apps uninstalls it: by its product code alone.
read -r -a uninstall <<<"$(installed evens | cut -f7)"
"${wine[@]}" wine "${uninstall[@]}" /qn
[ ! -e "$drive/my tools/evens" ] || fail "uninstalling $first left $(ls "$drive/my tools/evens") in $chosen"
[ "$(path --mend)" = "$before" ] || fail "uninstalling $first left PATH $(path)"
[ -z "$(installed evens)" ] || fail "uninstalling $first left it in Installed apps"
"${wine[@]}" --stop wineserver

echo "== Refused: another key, a changed package, a changed index"
good=$www/good
mv "$served" "$good"
refused() { # refused PATTERN COMMAND...: COMMAND fails, saying PATTERN
    rm -rf "$debian"/var/lib/apt/lists/* "$debian"/var/cache/apt/archives/*.deb
    fails_saying -E "$@"
    rm -rf "$served"
}
export GNUPGHOME=$work/other
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
other=$(fingerprint other)
cp -r "$good" "$served"
layout_get "$(layout_signatures "$current" key "$host")" "file how signed" where=beside | while read -r signature how signed; do
    sh "packaging/signatures/$how/sign" "$served/$signed" "$served/$signature" "$other"
done
cp -r "$served" "$www/other"
refused 'NO_PUBKEY' in_debian 'apt update'
mv "$www/other" "$served"
refused 'GPG signature verification error' "${dnf[@]}" upgrade
spoilt() { # spoilt FILE: a copy of the good release served, with one byte of FILE changed
    cp -r "$good" "$served"
    flip "$served/$1" 100
}
spoilt "$(release_file apt-package "$current" key "$host")"
refused 'Hash Sum mismatch' in_debian 'apt update && apt install --reinstall evens'
spoilt "$(release_file rpm-package "$current" key "$host")"
refused "checksum doesn't match" "${dnf[@]}" reinstall evens
# apt reads each index by hash, and by its name when that fails: both change.
cp -r "$good" "$served"
index=$(release_file apt-packages "$current" key "$host")
sed "s/^Version: $current\$/Version: $(next_version "$current")/" "$good/$index" >"$work/Packages"
differ "$work/Packages" "$good/$index"
gzip -9 -n -c "$work/Packages" >"$work/Packages.gz"
for name in Packages Packages.gz; do
    cp "$work/$name" "$served/${index%/*}/by-hash/SHA256/$(sha256sum <"$good/${index%/*}/$name" | cut -d' ' -f1)"
    cp "$work/$name" "$served/${index%/*}/$name"
done
refused 'Hash Sum mismatch|unexpected size' in_debian 'apt update'

echo "== Removed, evens and its repository leave none of their files"
mv "$good" "$served"
remove=$(readme '^apt purge evens .*')
in_debian "apt update && $remove"
[ ! -e "$debian/etc/apt/sources.list.d/evens.sources" ]
read -r -a words <<<"$(readme '^dnf remove evens evens-release$')"
"${dnf[@]}" "${words[@]:1}"
# The keys stay trusted, as the README says, until its lines remove them:
# rpm's, by the ids that its own line lists, and dnf's copy in its cache.
# Each line runs as typed, with rpm --root and the paths in the root.
in_fedora() { # in_fedora LINE [ID]: the README's LINE, in dnf's root, with ID for its <id>
    local line
    line=$(readme "$1")
    line=${line//rpm /rpm --root \"\$1\" } line=${line// \/var\// \"\$1\"/var/} line=${line//<id>/\"\$2\"}
    bash -c "$line" bash "$fedora" "${2-}"
}
ids=$(in_fedora '^rpm -q gpg-pubkey ' | awk -v old="${old: -8}" -v new="${new: -8}" \
    'toupper($1) == old || toupper($1) == new { print $1 }')
[ "$(echo "$ids" | wc -w)" = 2 ] || fail "rpm does not trust both keys after dnf remove, as the README says: $ids"
for id in $ids; do in_fedora '^rpm -e gpg-pubkey-<id>$' "$id"; done
for dir in "$fedora"/var/cache/dnf/*/pubring; do gpgconf --homedir "$dir" --kill gpg-agent; done
in_fedora '^rm -rf /var/cache/dnf/'
if rpm --root "$fedora" -q gpg-pubkey >/dev/null || [ -n "$(find "$fedora/var/cache" -name pubring)" ]; then
    fail "the README's lines left a key of the publisher's trusted"
fi
while read -r path; do
    [ ! -e "$debian$path" ] || fail "$path is left after apt purge"
done <"$work/deb-files"
while read -r path; do
    [ ! -e "$fedora$path" ] || fail "$path is left after dnf remove"
done <"$work/rpm-files"
