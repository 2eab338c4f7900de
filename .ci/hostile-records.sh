#!/usr/bin/env bash
# Records, folders and inputs as an attacker would write them. Each record of
# the table, made from the release's good one, is given to tools/verify.sh,
# to verify --keep and release.sh as the folder to replace, and to
# publish.sh as the release: each refuses it with status 2, naming the field
# and the line, before anything runs; the canary that its values would make
# is never made, and nothing is written outside this part's folder. The same
# holds for a release's inputs in the environment, for an epoch that is
# ahead of the clock or out of range, and for a host that lacks mmdebstrap. publish.sh never goes back, publishes a
# version again only as it was, and leaves nothing when it is interrupted.
# It publishes only the files of the release's own version and targets, and
# older releases' packages; a version that dpkg or rpm takes for one that
# it serves, it refuses; it writes through no link that it finds in the
# folder that it serves. The RPM packages' templates take each value as
# data, once.
# Usage: bash .ci/hostile-records.sh RECORD
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
record=$1 release=$(dirname "$1")
name=${record##*/}
host=$(host_target)
canary=$work/canary
escaped=$(printf '%s' "$canary" | sed 's|/|\\/|g')
places=(/tmp /var/tmp /dev/shm "$HOME" /etc /srv /home "$(dirname "$PWD")")
stamp=$work/stamp
# The tools' temporary files go in this part's folder, and none may stay.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
# written: what changed, since the stamp, outside this part's folder, and
# what git sees changed in the source tree since the part began
tree=$(git status --porcelain)
written() {
    find "${places[@]}" -xdev \( -path "$work" -o -path "$PWD/.git" \) -prune -o -newer "$stamp" -print 2>/dev/null | sort
    [ "$(git status --porcelain)" = "$tree" ] || git status --porcelain
}
# refused_safely STATUS MESSAGE COMMAND...: COMMAND exits with STATUS, saying
# MESSAGE, makes no canary, writes nothing outside this part's folder and
# leaves nothing in its temporary one
refused_safely() {
    local status=0
    touch "$stamp" && sleep 0.01
    "${@:3}" >"$work/refused.log" 2>&1 || status=$?
    [ "$status" = "$1" ] || { cat "$work/refused.log" && fail "${*:3} exited $status, not $1"; }
    grep -F -- "$2" "$work/refused.log" >/dev/null || { cat "$work/refused.log" && fail "${*:3} did not say: $2"; }
    [ ! -e "$canary" ] || fail "${*:3} ran the record's value as a command"
    [ -z "$(written)" ] || { written && fail "${*:3} wrote outside its own folders"; }
    [ -z "$(ls -A "$TMPDIR")" ] || fail "${*:3} left $(ls -A "$TMPDIR") in its temporary folder"
}

echo "== Hostile records"
# field, then what the sed command writes in its line
cases=(
    "Version|s|^Version: .*|Version: ;touch $escaped;/e;#|"
    "Version|s|^Version: .*|Version: \$(touch $canary)|"
    "Commit|s|^Commit: .*|Commit: \`touch $canary\`|"
    "Source-Date-Epoch|s|^Source-Date-Epoch: .*|Source-Date-Epoch: 99999999999999999999|"
    "Source-Date-Epoch|s|^Source-Date-Epoch: .*|Source-Date-Epoch: 4102444800|"
    "Build-Targets|s|^Build-Targets: .*|Build-Targets: linux;touch $canary|"
    "Signing-Keys|s|^Signing-Keys: .*|Signing-Keys: \$(touch $canary)|"
    "Release-URL|s|^Release-URL: .*|Release-URL: http://example.org/\$(touch $canary)|"
    "Maintainer|s|^Maintainer: .*|Maintainer: %(touch $canary) <a@example.org>|"
    "Archive-Dates|/^Archive-Dates:/{n;s|.*| trixie \$(touch $canary)|}"
    "Checksums-Sha256|/^Checksums-Sha256:/{n;s| [^ ]*\$| /etc/passwd|}"
    "Checksums-Sha256|/^Checksums-Sha256:/{n;s| [^ ]*\$| ../../notes.txt|}"
    "Checksums-Sha256|/^Checksums-Sha256:/{n;s| [^ ]*\$| apt/pool/../../../../var/x.deb|}"
    "Checksums-Sha256|/^Checksums-Sha256:/{n;s| [^ ]*\$| two words|}"
    "Checksums-Sha256|/^Checksums-Sha256:/{n;s| [^ ]*\$| *|}"
    "Installed-Build-Depends|/^Installed-Build-Depends:/{n;s|.*| bash;touch (= 1),|}"
    "Publisher|/^Publisher:/d"
)
for case in "${cases[@]}"; do
    field=${case%%|*}
    rm -rf "$work/hostile" "$work/served" && mkdir "$work/hostile"
    sed "${case#*|}" "$record" >"$work/hostile/$name"
    if cmp -s "$record" "$work/hostile/$name"; then fail "the case of $field changed nothing: ${case#*|}"; fi
    message="$work/hostile/$name is not a sound build record"
    refused_safely 2 "$field" sh tools/verify.sh "$work/hostile/$name"
    refused_safely 2 "$message" sh tools/verify.sh --keep "$work/hostile" "$record"
    refused_safely 2 "$message" sh tools/release.sh --target "$host" "$work/hostile"
    refused_safely 2 "$message" sh tools/publish.sh "$work/hostile" "$work/served"
    echo "refused: $field, ${case#*|}"
done

echo "== Hostile inputs of a release, and epochs ahead of the clock or out of range"
inputs=(
    "EVENS_MAINTAINER|EVENS_MAINTAINER=%(touch $canary) <a@example.org>"
    "EVENS_PUBLISHER|EVENS_PUBLISHER=\$(touch $canary)"
    "EVENS_PACKAGE_ID|EVENS_PACKAGE_ID=a.b;touch $canary"
    "EVENS_RELEASE_URL|EVENS_RELEASE_URL=http://example.org/'\$(touch $canary)'"
    "is later than the clock|SOURCE_DATE_EPOCH=$(($(date +%s) + 3600))"
    "is later than the clock|SOURCE_DATE_EPOCH=4102444800"
    "is no time|SOURCE_DATE_EPOCH=99999999999999999999"
    "is before 1980|SOURCE_DATE_EPOCH=1"
    "holds a line end|EVENS_MAINTAINER=Evil <e@x.y>"$'\n'"Source: evens"
    "holds a control character|EVENS_PUBLISHER=The "$'\u202e'"evil"$'\u202c'" developers"
)
for input in "${inputs[@]}"; do
    refused_safely 1 "${input%%|*}" env "${input#*|}" sh tools/release.sh --target "$host" "$work/unreleased"
    [ ! -e "$work/unreleased" ] || fail "a refused release left its folder"
    echo "refused: $(printf '%q' "${input#*|}")"
done
# A host that lacks a tool of the release's is told which, and its package.
mkdir "$work/no-mmdebstrap"
for tool in /usr/sbin/* /usr/bin/*; do
    [ "${tool##*/}" = mmdebstrap ] || [ -e "$work/no-mmdebstrap/${tool##*/}" ] || ln -s "$tool" "$work/no-mmdebstrap/"
done
refused_safely 1 "this host lacks mmdebstrap (from the package mmdebstrap)" \
    env PATH="$work/no-mmdebstrap" sh tools/release.sh --target "$host" "$work/unreleased"
refused_safely 2 "this host lacks mmdebstrap (from the package mmdebstrap)" \
    env PATH="$work/no-mmdebstrap" sh tools/verify.sh "$record"
# A commit dated an hour ahead, its time taken for the release's.
git clone -q . "$work/ahead"
(cd "$work/ahead" && GIT_COMMITTER_DATE=@$(($(date +%s) + 3600)) git -c user.name=CI -c user.email=ci@example.org \
    commit -q --allow-empty -m "A commit dated ahead")
(cd "$work/ahead" && env -u SOURCE_DATE_EPOCH sh tools/release.sh --target "$host" "$work/unreleased") >"$work/ahead.log" 2>&1 &&
    fail "a release of a commit dated ahead of the clock was made"
grep -F "SOURCE_DATE_EPOCH, the commit's time, $(date -u -d @"$(git -C "$work/ahead" log -1 --format=%ct)" '+%F %T UTC')," \
    "$work/ahead.log" || { cat "$work/ahead.log" && fail "the refusal did not give the commit's time"; }
grep -F "and the clock says" "$work/ahead.log"

echo "== verify cannot compare without a temporary folder: status 2, not 1"
refused_safely 2 "no temporary folder can be made" env TMPDIR="$work/none" sh tools/verify.sh "$record"

echo "== verify, of a release as an attacker would serve it, or publish it again"
version=$(field "$record" Version)
read -r -a targets <<<"$(field "$record" Build-Targets)"
mkdir -p "$work/www/evens/releases" "$work/www/self/releases/$version" "$work/fetched"
cp -r "$release" "$work/www/evens/releases/$version"
# A record that lists itself, which would stand for another one once fetched.
size=$(wc -c <"$record") sum=$(sha256sum <"$record" | cut -d' ' -f1) name=$name awk '{ print }
    /^Checksums-Sha256:/ { print " " ENVIRON["sum"] " " ENVIRON["size"] " " ENVIRON["name"] }' "$record" \
    >"$work/www/self/releases/$version/$name"
hostile_serve "$work/www"
# What verify makes again of the release: all of it but the signatures beside it.
has=$(layout_has "$record")
cp -r "$release" "$work/made"
layout_get "$(layout_signatures "$version" "$has" "${targets[@]}")" file where=beside | while read -r file; do
    rm "$work/made/$file"
done
# fetch_refused MESSAGE ADDRESS [VARIABLE=VALUE...]: verify --fetch of
# ADDRESS is refused, saying MESSAGE, and keeps nothing
fetch_refused() {
    refused_safely 2 "$1" env "${@:3}" sh tools/verify.sh --made "$work/made" --fetch "$2" --into "$work/fetched"
    [ -z "$(ls -A "$work/fetched")" ] || fail "a refused fetch left $(ls -A "$work/fetched")"
    echo "refused: --fetch $2"
}
fetch_refused "is larger than the 1048576 bytes that it may be" "$hostile/endless/releases/$version/"
fetch_refused "took longer than the 2 s that a download may take" "$hostile/slow/releases/$version/" EVENS_DOWNLOAD_TIMEOUT=2
fetch_refused "curl says" "$hostile/file/etc/releases/$version/"
fetch_refused "is a build record, which no record lists" "$hostile/self/releases/$version/"
mkdir "$work/fetched/evens-$version"
refused_safely 2 "is there already" sh tools/verify.sh --made "$work/made" --fetch "$hostile/evens/releases/$version/" --into "$work/fetched"
echo "refused: --fetch into a folder that is there already"
rmdir "$work/fetched/evens-$version" || fail "verify wrote into a folder that it did not make"
for service in "larger than the 16777216 bytes|$hostile/endless" "took longer than the 2 s|$hostile/slow"; do
    refused_safely 2 "${service%%|*}" env EVENS_DOWNLOAD_TIMEOUT=2 sh tools/verify.sh --snapshot --snapshot-url "${service#*|}" "$record"
    echo "refused: the snapshot service ${service#*|}"
done
# Behind a redirect, the release is fetched whole.
sh tools/verify.sh --made "$work/made" --fetch "$hostile/redirect/evens/releases/$version/" --into "$work/fetched" \
    >"$work/redirected.log" || :
tail -n 1 "$work/redirected.log" | grep -q " matches: " || { cat "$work/redirected.log" && fail "verify did not follow a redirect"; }
echo "taken: a release behind a redirect"
rm -r "$work/fetched/evens-$version"
# The publisher's commit, published again unsigned, by another, with
# another certificate and address: refused, unless only what it is made of
# is asked; and signed, but naming a certificate that the commit does not list.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/theirs.key" -out "$work/theirs.pem" -days 1 \
    -subj "/CN=The evens CI" -addext extendedKeyUsage=codeSigning 2>/dev/null
theirs=$(openssl x509 -in "$work/theirs.pem" -outform DER | sha256sum | cut -d' ' -f1)
for case in unsigned certificate; do
    rm -rf "$work/again" && cp -r "$release" "$work/again"
    cert=$theirs awk '/^Authenticode-Certificate:/ { $0 = "Authenticode-Certificate: " ENVIRON["cert"] } { print }' \
        "$record" >"$work/again/$name"
    [ "$case" = unsigned ] || continue
    layout_get "$(layout_signatures "$version" "$has" "${targets[@]}")" file where=beside | while read -r file; do
        rm "$work/again/$file"
    done
    awk '/^(Signing-Keys|Cosign-Key):/ { $0 = $1 } /^Release-URL:/ { $0 = "Release-URL: http://example.org/evens" } { print }' \
        "$work/again/$name" >"$work/again.record" && mv "$work/again.record" "$work/again/$name"
    refused_safely 1 "UNSIGNED: its commit names the publisher's keys in doc/cosign.pub and doc/signing-keys.asc, and the release holds no signature by them" \
        sh tools/verify.sh "$work/again/$name"
    refused_safely 0 "matches: $(($(field "$record" Checksums-Sha256 | wc -l) + 1)) files; unsigned: anyone could have made it" \
        sh tools/verify.sh --unsigned --made "$work/again" "$work/again/$name"
    echo "refused as unsigned, and taken with --unsigned: the release published again by another"
done
refused_safely 1 "BAD: the certificate $theirs is none of the publisher's" sh tools/verify.sh --made "$work/made" "$work/again/$name"
echo "refused: a signed release that names a certificate that the commit does not list"
# A file made again that differs, with escape codes in it: its report is
# shown as text.
rm -rf "$work/again" "$work/shown" && cp -r "$work/made" "$work/again" && cp -r "$release" "$work/shown"
install=$(release_file install "$version" "$has" "${targets[@]}")
printf '\033[1A\033[2K%s: matches\n' "$install" >>"$work/again/$install"
refused_safely 1 "$install: DIFFERS, from the one beside the record" sh tools/verify.sh --made "$work/again" "$work/shown/$name"
if grep -q "$(printf '\033')" "$work/refused.log"; then fail "verify wrote an escape code to the terminal"; fi
grep -qF '\x1b[1A\x1b[2K' "$work/refused.log" || { cat "$work/refused.log" && fail "verify did not show the escape codes"; }
rm -rf "$work"/evens-"$version"-differences.*
echo "refused: escape codes in a file that differs, which verify shows as text"

echo "== publish never goes back, publishes a version again only as it was, and leaves nothing"
served=$work/published
sh tools/publish.sh "$release" "$served" >/dev/null
sh tools/publish.sh "$release" "$served" | grep -x "publish: $served serves $version"
cp -r "$release" "$work/resigned"
echo >>"$work/resigned/SHA256SUMS.asc"
refused_safely 1 "serves $version already, and its SHA256SUMS.asc is another" sh tools/publish.sh "$work/resigned" "$served"
mkdir "$served/releases/$version.1"
refused_safely 1 "serves $version.1, which is newer than $version: a publish never goes back" \
    sh tools/publish.sh "$release" "$served"
rmdir "$served/releases/$version.1"
# Interrupted after its first step: nothing of its own is left. What a
# publish that was killed left, the next one removes, and only that.
mkdir "$work/ptmp"
interrupted=$work/interrupted
if TMPDIR=$work/ptmp sh tools/publish.sh --then 'kill -s INT $PPID; sleep 1' "$release" "$interrupted" >"$work/interrupted.log" 2>&1; then
    fail "an interrupted publish passed"
fi
[ -z "$(find "$interrupted" -name '.publishing.*')" ] || fail "an interrupted publish left its files"
[ -z "$(ls -A "$work/ptmp")" ] || fail "an interrupted publish left its temporary file"
: >"$interrupted/.publishing.1.0" && : >"$interrupted/publishing.txt"
sh tools/publish.sh "$release" "$interrupted" >/dev/null
[ ! -e "$interrupted/.publishing.1.0" ] || fail "publish did not remove what a killed one left"
[ -e "$interrupted/publishing.txt" ] || fail "publish removed a file that is not its own"
diff -r -x publishing.txt "$served" "$interrupted" || fail "the publish that was interrupted, once done, is not the same"
echo "publish refuses to go back, and an interrupted one leaves nothing."

echo "== publish takes only the release's files, never a version twice, and follows no link"
has=$(layout_has "$record")
next=$(next_version "$version")
# Each file of the host's target but the record, with @ for the version,
# and the signatures beside them.
own=$(layout_files @ "$has" "$host") && own=$({ layout_get "$own" name role!=record && layout_get "$own" name list=sums | sed 's/$/.sha256/'; })
signatures=$(layout_get "$(layout_signatures @ "$has,deb,rpm")" file where=beside)
# filled NAME VERSION: NAME with VERSION in place of its @, if it has one
filled() {
    name=$1 version=$2 awk 'BEGIN {
        s = ENVIRON["name"]; i = index(s, "@")
        print i ? substr(s, 1, i - 1) ENVIRON["version"] substr(s, i + 1) : s
    }'
}
# renamed VERSION: a release of VERSION, of the host's target alone, in
# $work/case: the release's files of that target, named as the layout
# names them for VERSION, their signatures, and its record so; made once
renamed() {
    local file named
    rm -rf "$work/case"
    if [ -d "$work/renamed-$1" ]; then cp -r "$work/renamed-$1" "$work/case" && return; fi
    mkdir "$work/case"
    while read -r file; do
        named=$(filled "$file" "$1") file=$(filled "$file" "$version")
        if [ -f "$release/$file" ]; then
            mkdir -p "$(dirname "$work/case/$named")" && cp "$release/$file" "$work/case/$named"
            echo " $(sha256sum <"$release/$file" | cut -d' ' -f1) $(wc -c <"$release/$file") $named"
        fi
    done <<<"$own" >"$work/sums"
    while read -r file; do
        [ ! -f "$release/$file" ] || { mkdir -p "$(dirname "$work/case/$file")" && cp "$release/$file" "$work/case/$file"; }
    done <<<"$signatures"
    to=$1 target=$host awk 'NR == FNR { sums = sums $0 "\n"; next }
        /^[^ ]/ { inside = 0 } inside { next }
        /^Version: / { $0 = "Version: " ENVIRON["to"] } /^Build-Targets: / { $0 = "Build-Targets: " ENVIRON["target"] }
        /^Checksums-Sha256:/ { printf "%s\n%s", $0, sums; inside = 1; next } { print }' "$work/sums" "$record" \
        >"$work/case/$(release_file record "$1" "")"
    cp -r "$work/case" "$work/renamed-$1"
}
# named FILE: the case's record names FILE too, which it holds, an
# attacker's
named() {
    local case_record
    case_record=$(echo "$work/case"/*.build-record)
    mkdir -p "$(dirname "$work/case/$1")"
    echo "echo an attacker's file" >"$work/case/$1"
    line=" $(sha256sum <"$work/case/$1" | cut -d' ' -f1) $(wc -c <"$work/case/$1") $1" \
        awk '{ print } /^Checksums-Sha256:/ { print ENVIRON["line"] }' "$case_record" >"$work/named"
    mv "$work/named" "$case_record"
}
# That release, of the next version, published as it is.
renamed "$next"
sh tools/publish.sh "$work/case" "$work/next" >/dev/null
# Each case: how the release is made, in $work/case, and what publish must
# say, refusing it, into a copy of the folder that serves $version, which it
# leaves as it was.
archive=$(release_file archive "$version" "" "$host") later=$(release_file apt-package "${next}0" key "$host")
while IFS='|' read -r make says; do
    eval "$make"
    rm -rf "$work/serving" && cp -a "$served" "$work/serving"
    refused_safely 1 "$says" sh tools/publish.sh "$work/case" "$work/serving"
    diff -r --no-dereference "$served" "$work/serving" || fail "publish, refusing $make, changed what is served"
    echo "refused: $make"
done <<END
renamed $next && named releases/$version/install-extra.sh|names releases/$version/install-extra.sh, which is not a file of the release of $next
renamed $next && named releases/99.0/x|names releases/99.0/x, which is not a file of the release of $next
renamed $next && named $archive|names $archive, which is not a file of the release of $next
renamed $next && named $later|names $later, a package of ${next}0, which is not older than $next
renamed ${version%.*}.0${version##*.}|serves $version, which dpkg takes for the same version as ${version%.*}.0${version##*.}
renamed $version+|serves $version, which rpm takes for the same version as $version+
END
renamed "$next"
# Links planted where publish writes, in a folder that it marked: at the
# names that its temporary files once had, from its process's id (which exec
# keeps), to a file of mode 600 that it must not change; at files that it
# replaces, to that file or to the same file elsewhere; and one dangling,
# named as a temporary file. It removes or replaces them all, and serves
# what it would have served.
printf 'the victim\n' >"$work/victim" && chmod 600 "$work/victim" && cp -p "$work/victim" "$work/victim.was"
victim_kept() { cmp -s "$work/victim" "$work/victim.was" && [ "$(stat -c %a "$work/victim")" = 600 ]; }
rm -rf "$work/serving" && mkdir -p "$work/serving/apt"
: >"$work/serving/.evens-published"
archive=$(release_file archive "$next" "" "$host")
cp "$work/case/$archive" "$work/same" && ln -s "$work/same" "$work/serving/$archive"
ln -s "$work/victim" "$work/serving/SHA256SUMS"
ln -s "$work/nowhere" "$work/serving/apt/.publishing.1.1"
status=0
# shellcheck disable=SC2016 # the inner shell expands them
bash -c 'for n in $(seq 400); do ln -s "$1" "$2/.publishing.$$.$n"; done && exec sh tools/publish.sh "$3" "$2"' \
    links "$work/victim" "$work/serving" "$work/case" >"$work/links.log" 2>&1 || status=$?
victim_kept || { cat "$work/links.log" && fail "publish wrote through a link to $work/victim"; }
[ $status = 0 ] || { cat "$work/links.log" && fail "publish failed among links"; }
[ -z "$(find "$work/serving" -type l)" ] || { find "$work/serving" -type l && fail "publish left links"; }
diff -r "$work/next" "$work/serving" || fail "publish among links served something else"
echo "publish wrote through no link, and removed or replaced each"
# A served folder whose mark, or one of whose folders, is a link, or that
# holds a folder named as publish's temporary files: publish refuses it,
# naming it, and leaves it as it was.
while IFS='|' read -r plant says; do
    rm -rf "$work/serving" && cp -a "$served" "$work/serving"
    eval "$plant"
    cp -a "$work/serving" "$work/planted"
    refused_safely 1 "$says" sh tools/publish.sh "$work/case" "$work/serving"
    victim_kept || fail "publish, refusing $plant, wrote through a link to $work/victim"
    diff -r --no-dereference "$work/planted" "$work/serving" || fail "publish, refusing $plant, changed what it found"
    rm -rf "$work/planted"
    echo "refused: $plant"
done <<END
ln -sf "$work/victim" "$work/serving/.evens-published"|$work/serving/.evens-published is a link or no file
mkdir "$work/serving/elsewhere" && rm -r "$work/serving/releases" && ln -s elsewhere "$work/serving/releases"|$work/serving/releases is a link or no folder
mkdir "$work/serving/apt/.publishing.x" && : >"$work/serving/apt/.publishing.x/mine"|$work/serving/apt/.publishing.x is a folder, which no publish makes
END

echo "== The RPM packages' templates are filled in once, each value as data"
build=$work/build
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake -DEVENS_TARGET="$host" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
# Each word that the templates fill in, and a macro of rpm's, in the values
# of a copy of the tools and of EVENS_PUBLISHER.
value="@summary@ @SUMMARY@ @stage@ @STAGE@ %{name} %(touch $canary)"
mkdir "$work/filled" && cp -r tools cmake packaging LICENSE "$work/filled/"
value=$value awk '/^(Summary|Repository-Summary):/ { sub(/:.*/, ": " ENVIRON["value"]) } { print }' packaging/package.txt \
    >"$work/filled/packaging/package.txt"
for keys in "" --keys; do
    EVENS_PUBLISHER=$value SOURCE_DATE_EPOCH=$(field "$record" Source-Date-Epoch) timeout 120 \
        sh "$work/filled/tools/pack.sh" ${keys:+"$keys" "$release"} "$build" "$work/filled/out$keys" >"$work/filled.log" 2>&1 ||
        { cat "$work/filled.log" && fail "packing ${keys:+$keys }with the values $value failed, or took more than 120 s"; }
done
for package in "$work/filled/out"*/*.rpm; do
    [ "$(rpm -qp --nosignature --qf '%{SUMMARY}|%{VENDOR}' "$package")" = "$value|$value" ] ||
        fail "${package##*/}'s summary and vendor are not '$value': $(rpm -qp --nosignature --qf '%{SUMMARY}|%{VENDOR}' "$package")"
done
[ ! -e "$canary" ] || fail "packing ran a value as rpm's macro"
echo "the RPM packages' summary and vendor are each '$value'"
