#!/usr/bin/env bash
# Verifies the signed release from its record alone. A mirror of Debian that
# holds exactly the packages that the record names, and nothing else, is
# made of those that the release's root was made of (ROOT, its tarball),
# indexed with apt-ftparchive, signed with a throwaway key and served on
# 127.0.0.1. Its indexes' Valid-Until passed long ago, as the snapshot
# archive's have. tools/verify.sh makes the release again from that mirror
# alone, with this host's apt sources out of its reach: run as root, as
# doc/verifying.md runs it, from a clone that another user owns, keeping what
# it made in a folder that held an earlier release, which it replaces; the
# release that it verifies it fetches itself from where it is served, with
# that document's command. A record without the files that it names, or without one
# of them, is refused, naming each that is MISSING. A mirror that lacks one
# version is refused, naming it and the snapshot addresses; a record with one
# byte of one checksum changed fails and names that file; a file made again
# with one value changed fails, and diffoscope's report shows it; so does each file
# beside a good record with one byte changed, as downloaded, and a changed
# signature, with gpgv's reason; and a served record that names a file
# outside its folder is refused before anything else is fetched. Last, a
# user with subordinate ids makes a release of one target and verifies it;
# one without them, and one that would sign, are refused first.
# Usage: bash .ci/verify-release.sh RELEASE VERSION ROOT
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 root=$3
name=$(release_file record "$version" "")
record=$release/$name

echo "== Debian's snapshot archive, played: the record's packages, and nothing else, at three times"
mkdir -p "$work/debs" "$work/pool/main"
tar -xf "$root" -C "$work/debs" --wildcards './var/cache/apt/archives/*.deb'
field "$record" Installed-Build-Depends | sed -n 's/^\([^ ]*\) (= \([^)]*\)),*$/\1=\2/p' | sort >"$work/named"
for deb in "$work"/debs/var/cache/apt/archives/*.deb; do
    dpkg-deb -f "$deb" Package Version Architecture | awk -v deb="$deb" -v native="$(field "$record" Build-Architecture)" '
        { field[$1] = $2 }
        END {
            arch = field["Architecture:"] == native || field["Architecture:"] == "all" ? "" : ":" field["Architecture:"]
            print field["Package:"] arch "=" field["Version:"] "\t" deb
        }'
done | sort >"$work/cached"
join -t "$(printf '\t')" "$work/named" "$work/cached" | cut -f2 | xargs cp -t "$work/pool/main/"
cut -f1 "$work/cached" | join -v1 "$work/named" - | sed 's/^/not in the root: /' | grep . && fail "the root lacks packages that its record names"
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
mirror_key=$(fingerprint mirror)
gpg --export "$mirror_key" >"$work/mirror-key.gpg"
architectures=$(field "$record" Build-Architecture)$(sed -n 's/^[^:=]*:\([^=]*\)=.*/ \1/p' "$work/named" | sort -u | tr -d '\n')
# index COPY ARCHIVE: indexes the pool of COPY, a copy of ARCHIVE: every
# package in the record's first suite, none in the others of ARCHIVE's
index() {
    local suite arch dist
    while read -r suite _; do
        [ "$(archive_of "$suite")" = "$2" ] || continue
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
archive_of() { case $1 in *-security) echo debian-security ;; *) echo debian ;; esac; }
# Each archive's latest time in the record. The copy ten minutes after it
# holds the record's packages; the one an hour before lacks strace; the one
# a day after has a later strace in place of the record's.
declare -A latest
while read -r suite date; do
    seconds=$(date -u -d "$date" +%s)
    [ "${latest[$(archive_of "$suite")]:-0}" -ge "$seconds" ] || latest[$(archive_of "$suite")]=$seconds
done <<<"$(field "$record" Archive-Dates)"
stamp() { date -u -d "@$1" +%Y%m%dT%H%M%SZ; }
strace=$(grep -m1 '^strace=' "$work/named")
dpkg-deb -R "$work/pool/main/strace_"* "$work/later"
sed -i 's/^Version: /Version: 1:/' "$work/later/DEBIAN/control"
copies=() answers=()
for archive in "${!latest[@]}"; do
    before=$(stamp $((latest[$archive] - 3600))) right=$(stamp $((latest[$archive] + 600)))
    after=$(stamp $((latest[$archive] + 86400)))
    for copy in "$before" "$right" "$after"; do
        mkdir -p "$work/www/snapshot/archive/$archive/$copy"
        cp -rl "$work/pool" "$work/www/snapshot/archive/$archive/$copy/"
    done
    rm "$work/www/snapshot/archive/$archive/"{"$before","$after"}/pool/main/strace_*
    dpkg-deb -b --root-owner-group "$work/later" "$work/www/snapshot/archive/$archive/$after/pool/main/strace.deb" >/dev/null
    for copy in "$before" "$right" "$after"; do index "$work/www/snapshot/archive/$archive/$copy" "$archive"; done
    copies+=("$archive/$right") answers+=("\"$archive\": [\"$before\", \"$right\", \"$after\"]")
    lacking+=("$archive/$before")
done
# What the snapshot archive's service answers, for any archive: each
# archive's copies, oldest first.
mkdir -p "$work/www/snapshot/mr/timestamp"
(IFS=, && echo "{\"_api\": \"0.3\", \"result\": {${answers[*]}}}") >"$work/www/snapshot/mr/timestamp/index.html"
serve "$work/www"

echo "== The release, verified by making it again from the snapshot archive alone"
# In a clone of the tested commit, which lacks the release's: verify fetches
# it from the repository that the record names, one of the clone's remotes.
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
repository=$(field "$record" Vcs-Git)
git clone -q --single-branch --branch tested "$repository" "$work/theirs"
if git -C "$work/theirs" cat-file -e "$(field "$record" Commit)" 2>/dev/null; then fail "the clone has the release's commit"; fi
chown -R evens-ci: "$work/theirs"
cp -r "$release" "$work/again"
printf 'Dir::Etc::sourcelist "/dev/null";\nDir::Etc::sourceparts "%s";\n' "$work/no-sources" >"$work/apt.conf"
mkdir "$work/no-sources"
verify_from() { # verify_from ARG...: verifies, as the user would, with no mirror of the host's
    env -u GIT_CONFIG_COUNT -u GIT_CONFIG_KEY_0 -u GIT_CONFIG_VALUE_0 -u GNUPGHOME APT_CONFIG="$work/apt.conf" \
        sh "$work/theirs/tools/verify.sh" --keyring "$work/mirror-key.gpg" "$@"
}
# The release as the README fetches it from where it is served: verify
# downloads it, into a new folder here.
mkdir -p "$work/www/evens/releases"
cp -r "$release" "$work/www/evens/releases/$version"
grep -qxF 'sh tools/verify.sh --fetch <address>/releases/<version>/' doc/verifying.md ||
    fail "doc/verifying.md does not say how to fetch and verify a release"
SECONDS=0
verify_from --snapshot --snapshot-url "$served/snapshot" --keep "$work/again" \
    --fetch "$served/evens/releases/$version/" | tee "$work/verified.log"
echo "Verified in $SECONDS s."
for copy in "${copies[@]}"; do
    grep -qxF "  $served/snapshot/archive/$copy/" "$work/verified.log" || fail "verify did not take the copy $copy"
done
grep -qxF "verify: the commit $(field "$record" Commit), fetched from $repository" "$work/verified.log" ||
    fail "verify did not fetch the commit from the record's repository"
# The verdict, last: every file and signature, and who signed, by the
# commit's key and certificate.
short=$(field "$record" Commit | cut -c1-8)
files=$(($(field "$record" Checksums-Sha256 | wc -l) + 1))
signed=$(grep -c ': good, by ' "$work/verified.log")
tail -n 1 "$work/verified.log" | grep -xE "verify: evens $version \($short\) matches: $files files, $signed signatures good, by publisher <publisher@example.org> \([0-9A-F]{40}\), and CN=evens CI signing \(certificate [0-9a-f]{64}\), and the cosign key [0-9a-f]{64}" ||
    fail "verify's last line is not its verdict of a release that matches"
# It downloaded beside the clone, and left nothing in it.
diff -r "$release" "$work/evens-$version"
[ -z "$(git -C "$work/theirs" status --porcelain)" ] || fail "verify left files in the clone"
fails_saying "$work/evens-$version is there already; verify what it holds with: sh tools/verify.sh $work/evens-$version/$name" \
    verify_from --fetch "$served/evens/releases/$version/"
mkdir "$work/into"
verify_from --made "$work/again" --fetch "$served/evens/releases/$version/" --into "$work/into" >"$work/into.log"
tail -n 1 "$work/into.log" | grep -q "matches: $files files" || { cat "$work/into.log" && fail "verify --into did not match"; }
diff -r "$release" "$work/into/evens-$version"
[ -z "$(git -C "$work/theirs" status --porcelain)" ] || fail "verify --into left files in the clone"

echo "== A clone that lacks the commit, and a record whose repository is down, or none of the clone's remotes"
git clone -q --single-branch --branch tested "$repository" "$work/lacking"
git -C "$work/lacking" remote set-url origin git://127.0.0.1:9/src
for case in "git://127.0.0.1:9/src|from git://127.0.0.1:9/src failed" "$repository|is none of this clone's remotes"; do
    rm -rf "$work/down" && cp -r "$release" "$work/down"
    to=${case%%|*} awk '/^Vcs-Git:/ { $0 = "Vcs-Git: " ENVIRON["to"] } { print }' "$record" >"$work/down/$name"
    fails_saying "${case#*|}" sh "$work/lacking/tools/verify.sh" --made "$work/again" "$work/down/$name"
    lacks 'building|: good' cat "$work/said" || fail "verify went on without the commit"
done
# What it kept is what it made, unsigned: the earlier release is gone.
read -r -a targets <<<"$(field "$record" Build-Targets)"
layout_get "$(layout_signatures "$version" "$(layout_has "$record")" "${targets[@]}")" file where=beside | while read -r signature; do
    [ ! -e "$work/again/$signature" ] ||
        fail "verify kept $signature of the release that it replaced"
done

echo "== A mirror that lacks a version that the record names"
mirrors=()
for copy in "${lacking[@]}"; do mirrors+=(--mirror "$served/snapshot/archive/$copy/"); done
mkdir "$work/lacking-tmp"
TMPDIR=$work/lacking-tmp fails_saying "  sh tools/verify.sh --snapshot $record" verify_from "${mirrors[@]}" "$record"
grep -qx "  strace ${strace#*=}" "$work/said" || fail "verify did not name $strace"
# The cause comes first; then where the root's log is kept, last.
tail -n 1 "$work/said" | grep -q "making the release again failed, as the root's log, kept in $work/lacking-tmp/evens-$version-root\..*\.log, says" ||
    fail "verify did not name the root's log last"

echo "== Snapshot services that cannot serve the record's times"
# name, what the service answers to each archive, what verify must say
faults=(
    "behind|{\"result\": {\"debian\": [\"20000101T000000Z\"], \"debian-security\": [\"20000101T000000Z\"]}}|lists no copy of debian at or after $(stamp "${latest[debian]}")"
    "html|<html>a page</html>|answered with no JSON"
    "none|{\"_api\": \"0.3\"}|answered with no result"
    "debian|{\"result\": {\"debian\": [\"$(stamp $((latest[debian] + 600)))\"]}}|names no copies of debian-security"
)
for fault in "${faults[@]}"; do
    IFS='|' read -r what answer said <<<"$fault"
    mkdir -p "$work/www/$what/mr/timestamp"
    echo "$answer" >"$work/www/$what/mr/timestamp/index.html"
    faults_url+=("$served/$what|$said")
done
faults_url+=("http://127.0.0.1:9|did not answer")
for fault in "${faults_url[@]}"; do
    rm -rf "$work/snapshot-tmp" && mkdir "$work/snapshot-tmp"
    TMPDIR=$work/snapshot-tmp fails_saying "${fault#*|}" verify_from --snapshot --snapshot-url "${fault%%|*}" "$record"
    lacks 'building' cat "$work/said" || fail "verify made a root for the snapshot service ${fault%%|*}"
    [ -z "$(ls -A "$work/snapshot-tmp")" ] || fail "verify left $(ls -A "$work/snapshot-tmp")"
done

echo "== A record without the files beside it, or without one"
missing() { # missing FILE...: verify of the record with only FILEs beside it names every other MISSING
    rm -rf "$work/partial" && mkdir "$work/partial"
    cp "$record" "${@/#/$release/}" "$work/partial/"
    fails_saying "the whole release folder must be beside the record" sh tools/verify.sh --made "$work/again" "$work/partial/$name"
    lacks 'BAD|DIFFERS' cat "$work/said"
    grep -q "^SHA256SUMS: MISSING beside the record$" "$work/said" ||
        { cat "$work/said" && fail "verify did not name SHA256SUMS as missing"; }
}
missing
missing SHA256SUMS.asc

echo "== A record with a checksum changed"
cp -r "$release" "$work/changed"
changed=$(field "$record" Checksums-Sha256 | sed -n '1s/.* //p')
sed -i '/^Checksums-Sha256:/{n;s/^ 0/ 1/;t;s/^ ./ 0/;}' "$work/changed/$name"
differ "$record" "$work/changed/$name"
fails_saying "$changed: DIFFERS, but is the one beside the record: the record's checksum is neither's" \
    sh tools/verify.sh --made "$work/again" "$work/changed/$name"
tail -n 1 "$work/said" | grep -xE "verify: evens $version \($short\) DIFFERS: 2 of $files files, [0-9]+ signatures good, by .*" ||
    fail "verify's verdict of a record with a checksum changed is not its last line"

echo "== A release made again that differs from the one beside the record: diffoscope says how"
cp -r "$work/again" "$work/broken"
bom=$(release_file bom "$version" "")
python3 -c 'import sys; p, v = sys.argv[1:]; t = open(p).read(); open(p, "w").write(t.replace(f"\"{v}\"", "\"0.0.0-broken\"", 1))' \
    "$work/broken/$bom" "$version"
# diffoscope's report goes beside the release's folder: the one fetched, in the part's.
said="$bom: DIFFERS, from the one beside the record, as diffoscope says in $work/evens-$version-differences."
fails_saying "$said" sh tools/verify.sh --made "$work/broken" "$work/evens-$version/$name" >/dev/null
grep -A 12 -F "$said" "$work/said"
report=$(grep -F "$said" "$work/said")
report=${report#* says in }
grep -F '"0.0.0-broken"' "${report%:}" || fail "diffoscope's report does not show what changed in $bom"

echo "== Files changed after they were published, beside a good record"
# One byte of each kind of file; and a signature, whose file is as it was.
has=$(layout_has "$record") host=$(host_target) windows=$(windows_target)
changed=(sums bom keyring keyring-armour apt-sources "scoop $windows" "zip $windows")
for role in deb apt-package archive keyring-deb rpm oci install aur-srcinfo; do changed+=("$role $host"); done
cp -r "$release" "$work/downloaded"
for role in "${changed[@]}"; do
    read -r role target <<<"$role"
    file=$(release_file "$role" "$version" "$has" ${target:+"$target"})
    [ -n "$file" ] || fail "the release has no file of $role"
    printf '%s\n' "$file"
done >"$work/changed-files"
bad=$(layout_get "$(layout_signatures "$version" "$has" "${targets[@]}")" file signed=apt/dists/stable/Release how=detached)
while read -r file; do
    flip "$work/downloaded/$file"
done < <(cat "$work/changed-files"; echo "$bad")
fails_saying -E "^$bad: BAD: no good signature: gpgv says [^ ]" sh tools/verify.sh --made "$work/again" "$work/downloaded/$name"
tail -n 1 "$work/said" | grep -xE "verify: evens $version \($short\) DIFFERS: [0-9]+ of $files files, [0-9]+ signatures? BAD" ||
    fail "verify's verdict of changed files and a bad signature is not its last line"
while read -r file; do
    grep -qxF "$file: DIFFERS (as downloaded)" "$work/said" || { cat "$work/said" && fail "verify did not name $file as changed"; }
done <"$work/changed-files"
echo "Each changed file is named, and the bad signature with gpgv's reason."

echo "== A served record that names a file outside its folder"
mkdir -p "$work/www/evil/releases/$version" "$work/evil"
sed '/^Checksums-Sha256:/{n;s| [^ ]*$| ../../escaped|}' "$record" >"$work/www/evil/releases/$version/$name"
fetch_evil() { sh tools/verify.sh --fetch "$served/evil/releases/$version/" --into "$work/evil"; }
fails_saying "is not a sound build record, and nothing else was fetched" fetch_evil
cat "$work/said"
[ -z "$(ls -A "$work/evil")" ] || fail "a refused fetch left $(ls -A "$work/evil")"
[ ! -e "$work/escaped" ] || fail "a refused fetch wrote outside its folder"
echo "== As a user: a release of one target, and its verify from the snapshot archive"
# A user's root is made in a namespace of the user's subordinate ids: one
# without them is told so before anything starts, and so is one that would
# sign through GnuPG's agent, whose socket that root cannot reach.
throwaway_user
mkdir -p "$work/home/.cache/evens"
git clone -q . "$work/home/src"
chown -R "$user:" "$work/home"
ln "$root" "$work/home/.cache/evens/"
refused_as_user() { # refused_as_user MESSAGE ARG...: the release as the user, with ARGs, fails saying MESSAGE, and makes nothing
    fails_saying "$1" as_user "$work/home/src" "${@:2}" sh tools/release.sh --target "$(host_target)" ../out
    [ ! -e "$work/home/out" ] || fail "a refused release as a user made its folder"
}
refused_as_user "/etc/subuid has none"
first=$(cat /etc/subuid /etc/subgid 2>/dev/null | awk -F: 'BEGIN { n = 100000 } $2 + $3 > n { n = $2 + $3 } END { print n }')
usermod --add-subuids "$first-$((first + 65535))" --add-subgids "$first-$((first + 65535))" "$user"
refused_as_user "GnuPG's agent signs through a socket" EVENS_SIGNING_KEY="$mirror_key"
# The kernel makes no user namespace for a process in a chroot, as CI's
# root may be: there the user's release must be refused, saying so.
if ! as_user / unshare --user true 2>/dev/null; then
    refused_as_user "this system lets no user make a user namespace"
    echo "This machine makes no user namespace for a user: the user's release was refused, as it must be, and not made."
else
    SECONDS=0
    as_user "$work/home/src" sh tools/release.sh --target "$(host_target)" ../out
    as_user "$work/home/src" APT_CONFIG="$work/apt.conf" sh tools/verify.sh --keyring "$work/mirror-key.gpg" \
        --snapshot --snapshot-url "$served/snapshot" --unsigned ../out/"$name" | tee "$work/user-verified.log"
    lacks 'DIFFERS|MISSING' cat "$work/user-verified.log"
    tail -n 1 "$work/user-verified.log" | grep -q "matches: .* files; unsigned: anyone could have made it$" ||
        fail "verify --unsigned did not say that anyone could have made the release"
    echo "Made and verified as a user in $SECONDS s."
fi
