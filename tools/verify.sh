#!/bin/sh
# Verifies a release by making it again. In a fresh Debian root that
# mmdebstrap makes from the mirrors given, or else from this host's or
# Debian's own, with the suites that the build record names, it installs
# exactly the packages that the record names, and makes the record's targets
# from its commit of this repository with the record's SOURCE_DATE_EPOCH, as
# another user, in another folder, under another umask and time zone than
# the release was made; then it compares each file with the record's
# checksum. A signed release is made again without its signatures, which
# carry the time when they were made: those beside the record, as
# packaging/layout.txt lists them, are checked instead, with the publisher's
# keys as the commit holds them, and the Authenticode signatures with the
# certificate that the record names (which needs osslsigncode and openssl).
# Exits 0 only when every file matches and every signature is good, 1 when
# one is not, 2 when it cannot compare.
# --mirror URL names the root of a Debian archive, one that holds dists/ and
# pool/, to install from: each suite of the record from the first mirror that
# serves it. --snapshot takes the mirrors from Debian's snapshot archive,
# which serves every version that the archive ever held: for each archive
# of the record's suites, the first copy at or after the latest of their
# times in the record, as the archive's service lists its copies
# (--snapshot-url names another such service). Their indexes are long past
# their Valid-Until, which is not checked for the mirrors given. The
# mirrors' indexes are checked with Debian's archive keys, and the keys in
# each --keyring FILE besides. When the mirrors lack a version, it is
# named, with the command that verifies from the snapshot archive.
# --keep DIR keeps the release made again in DIR, which may be missing,
# empty, or hold an earlier release and nothing else; --made DIR compares
# the record with a release made again before, which DIR holds, instead.
# Each file beside the record must be the one that the record names, as
# downloaded: one that is not is named "DIFFERS (as downloaded)". Where a
# file made again differs, diffoscope, when this host has it, says how, in a
# report that is kept here.
# --fetch URL, in place of RECORD, downloads the release published at URL,
# ADDRESS/releases/VERSION/, into a new folder evens-VERSION, here, and
# verifies it: its record first, and once that is found sound, each file
# that it names (which needs curl).
# Every value of the record is checked against its grammar before anything
# else is done: a record that does not fit is refused, naming the line.
# Usage: sh tools/verify.sh [--keep DIR | --made DIR] [--mirror URL... | --snapshot [--snapshot-url URL]]
#            [--keyring FILE]... RECORD | --fetch URL
set -eu
fail() { echo "verify: $*" >&2; exit 2; }
# What it made goes when it ends. Status 1 says that something differs;
# whatever else stops it is 2.
tmp='' new='' judged=''
# shellcheck disable=SC2317 # the trap runs it
finish() {
    status=$?
    stop_root 2>/dev/null || :
    rm -rf ${tmp:+"$tmp"} ${new:+"$new"} ${placing:+"$placing"}
    [ "$status" != 1 ] || [ -n "$judged" ] || exit 2
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
usage="usage: sh tools/verify.sh [--keep DIR | --made DIR] [--mirror URL... | --snapshot [--snapshot-url URL]] [--keyring FILE]... evens-VERSION.build-record | --fetch URL"
keep='' made='' mirrors='' keyrings='' fetch='' snapshot='' snapshot_url=https://snapshot.debian.org
while [ $# -gt 1 ]; do
    case $1 in
    --snapshot) snapshot=yes && shift && continue ;;
    --snapshot-url)
        case $2 in
        http://* | https://*) snapshot_url=${2%/} ;;
        *) fail "--snapshot-url takes the address of a service such as Debian's snapshot archive, not '$2'" ;;
        esac
        ;;
    --keep) keep=$(realpath -m -- "$2") ;;
    --made) made=$(realpath -e -- "$2") || fail "$usage" ;;
    --mirror)
        case $2 in
        http://* | https://* | file:/*) mirrors="$mirrors $2" ;;
        *) fail "--mirror takes the address of a Debian archive, not '$2'" ;;
        esac
        ;;
    --keyring) keyrings="$keyrings
$(realpath -e -- "$2")" || fail "--keyring takes a file of keys, and there is no $2" ;;
    --fetch) fetch=$2 && shift 2 && break ;;
    *) break ;;
    esac
    shift 2
done
if [ -n "$fetch" ]; then [ $# = 0 ] || fail "$usage"; elif [ $# != 1 ] || [ ! -f "$1" ]; then fail "$usage"; fi
[ -z "$keep" ] || [ -z "$made" ] || fail "$usage"
[ -z "$snapshot" ] || [ -z "$mirrors" ] || fail "$usage"
here=$PWD
[ -n "$fetch" ] || record=$(realpath -- "$1")
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/roots.sh

# fetch URL HERE: downloads the release at URL into a new folder
# evens-VERSION in HERE, its record first, each file that the record names
# once the record is found sound; sets record to the record's path
fetch() {
    command -v curl >/dev/null || fail "--fetch downloads with curl, which is not installed: install curl"
    set -- "${1%/}" "$2" "${1%/}"
    set -- "$1" "$2" "${3##*/}"
    case $1 in
    http://*/releases/* | https://*/releases/*) ;;
    *) fail "--fetch takes the address of a published release, ADDRESS/releases/VERSION/, not '$1'" ;;
    esac
    said=$(printf 'Release-URL: %s\nVersion: %s\n' "$1" "$3" | inputs_check) ||
        fail "--fetch takes the address of a published release, ADDRESS/releases/VERSION/: $(echo "$said" | cut -d: -f2-)"
    name=$(layout_path record "$(layout_files "$3" "")")
    if [ -e "$2/evens-$3" ] || [ -L "$2/evens-$3" ]; then
        fail "$2/evens-$3 is there already: --fetch downloads into a new folder"
    fi
    new=$(mktemp -d "$2/evens-$3.XXXXXX") || fail "no folder can be made in $2"
    download "$1/$name" "$new/$name"
    said=$(record_check "$new/$name") || fail "$1/$name is not a sound build record, and nothing else was fetched:
$said"
    [ "$(field "$new/$name" Version)" = "$3" ] ||
        fail "$1/$name is the record of another version, $(field "$new/$name" Version), and nothing else was fetched"
    # shellcheck disable=SC2046 # the targets are words
    set -- "$@" "$(field "$new/$name" Checksums-Sha256 | cut -d' ' -f3
        layout_get "$(layout_signatures "$3" "$(layout_has "$new/$name")" $(field "$new/$name" Build-Targets))" file where=beside)"
    echo "verify: fetching $(echo "$4" | wc -l) files of $1 into $2/evens-$3"
    for file in $4; do
        within "$new" "$file" && mkdir -p "$new/$(dirname "$file")" || exit 2
        download "$1/$file" "$new/$file"
    done
    mv "$new" "$2/evens-$3" || fail "the release could not be put in $2/evens-$3"
    new='' record=$2/evens-$3/$name
}

# download URL FILE: the file at URL, as FILE
download() {
    curl -fsS --globoff --proto =http,https --proto-redir =http,https --max-redirs 5 --connect-timeout 30 \
        -o "$2" "$1" || fail "downloading $1 failed: nothing was kept"
}

if [ -n "$fetch" ]; then
    fetch "$fetch" "$here"
    set -- "$record"
fi
said=$(record_check "$record") || fail "$1 is not a sound build record:
$said"
commit=$(field "$record" Commit)
suite=$(field "$record" Build-Distribution)
arch=$(field "$record" Build-Architecture)
version=$(field "$record" Version)
targets=$(field "$record" Build-Targets)
keys=$(field "$record" Signing-Keys)
certificate=$(field "$record" Authenticode-Certificate)
url=$(field "$record" Release-URL)
dates=$(field "$record" Archive-Dates)
dir=$(dirname "$record")
building='mmdebstrap:mmdebstrap git:git'
[ -z "$made" ] || building=''
has=$(layout_has "$record")
# What checking each of the release's kinds of signature needs, and taking
# out a program whose signature is checked.
# shellcheck disable=SC2086 # the targets are words
checking=$({ listed=$(layout_signatures "$version" "$has" $targets) && files=$(layout_files "$version" "$has" $targets) &&
    for how in $(layout_get "$listed" how | sort -u); do tools_of check "packaging/signatures/$how" || exit 1; done &&
    layout_get "$listed" signed where=program | while read -r signed; do
        tools_of program "packaging/formats/$(layout_get "$files" packer name="$signed")" || exit 1
    done; }) || fail "the record's signatures cannot be listed"
# shellcheck disable=SC2046,SC2086 # the tools are words
said=$(host_tools gpgv:gpgv $building $(printf '%s\n' $checking | sort -u)) || fail "$said"
[ -n "$made" ] || said=$(namespaces_usable) || fail "$said"
if [ -n "$keep" ]; then said=$(replaceable "$keep") || fail "$said"; fi

tmp=$(mktemp -d) || fail "no temporary folder can be made (TMPDIR is ${TMPDIR:-unset})"
chmod 711 "$tmp" # for apt's downloads as _apt
root_log=$tmp/log root_says=verify

# compare DIR: one line for each file, of the record or of the release made
# again in DIR, and one for the record itself; fails unless all match.
compare() {
    result=0
    sums=$(field "$record" Checksums-Sha256) || fail "$record cannot be read"
    while read -r sum _ file; do
        if [ ! -f "$1/$file" ]; then
            echo "$file: MISSING, not made again"; result=1
        elif [ "$(sha256sum <"$1/$file" | cut -d' ' -f1)" = "$sum" ]; then
            echo "$file: matches"
        else
            printf '%s: DIFFERS' "$file" && differences "$1" "$file"; result=1
        fi
    done <<END
$sums
END
    again=${record##*/}
    found=$(cd "$1" && find . -type f ! -name "$again") || fail "$1 cannot be read through"
    for file in $(printf '%s\n' "$found" | sed 's|^\./||'); do
        printf '%s\n' "$sums" | cut -d' ' -f3 | grep -qxF "$file" ||
            { echo "$file: made again, but not in the record"; result=1; }
    done
    # The record too is made again: the same packages, checksums and fields.
    if cmp -s "$record" "$1/$again"; then echo "the build record: matches"; else
        echo "the build record: DIFFERS"; diff "$record" "$1/$again" | grep '^[<>]' | head -n 5; result=1; fi
    return $result
}

# differences DIR FILE: how FILE, made again in DIR, differs from the one
# beside the record, when this host has diffoscope: its report goes into a
# new folder here, evens-VERSION-differences.*, which the line names, and
# its first lines follow
reports=''
differences() {
    command -v diffoscope >/dev/null || { echo && return 0; }
    [ -n "$reports" ] || reports=$(mktemp -d "$here/evens-$version-differences.XXXXXX" 2>/dev/null) ||
        { echo ", and diffoscope's report of how cannot be kept here" && return 0; }
    report=$reports/$(echo "$2" | tr / _).txt
    set -- 0 "$@"
    diffoscope --no-progress --text "$report" -- "$dir/$3" "$2/$3" >/dev/null 2>"$tmp/diffoscope" || set -- $? "$2" "$3"
    case $1 in
    0)
        rm -f "$report" && ! rmdir "$reports" 2>/dev/null || reports=''
        echo ", but is the one beside the record: the record's checksum is neither's"
        ;;
    1) echo ", from the one beside the record, as diffoscope says in $report:" && head -n 12 "$report" | sed 's/^/    /' ;;
    *) echo ", and diffoscope failed to say how: $(tail -n 1 "$tmp/diffoscope")" ;;
    esac
}

# signatures DIR: one line for each signature of the release beside the
# record, checked with the keyring of the release made again in DIR, which
# the commit's keys make; fails unless each is good, by every key that the
# record names, of a file the same as the one made again.
signatures() {
    result=0
    # shellcheck disable=SC2086 # the targets are words
    { files=$(layout_files "$version" "$has" $targets) && keyring=$1/$(layout_path keyring "$files"); } ||
        fail "the files of the record's release cannot be listed"
    # shellcheck disable=SC2086 # the targets are words
    { listed=$(layout_signatures "$version" "$has" $targets) &&
        layout_get "$listed" "file how signed where by" >"$tmp/signatures"; } ||
        fail "the signatures of the record's release cannot be listed"
    again=$1
    while read -r signature how signed where by; do
        # What it is checked with: the keyring and the keys, for those of the
        # release's keys; the record's certificate, for Windows.
        # shellcheck disable=SC2086 # the keys are words
        if [ "$by" = key ]; then set -- "$keyring" $keys && note=''; else set -- - "$certificate" && note=', for Windows'; fi
        checked=$dir/$signature file=$dir/$signed
        [ "$where" != program ] || checked=$tmp/program file=$tmp/program
        if [ ! -f "$dir/$signature" ]; then
            echo "$signature: MISSING beside the record"; result=1
        elif [ ! -f "$dir/$signed" ]; then
            echo "$signature: MISSING $signed beside the record"; result=1
        elif ! cmp -s "$dir/$signed" "$again/$signed"; then
            echo "$signature: BAD: $signed differs from the one made again"; result=1
        elif [ "$where" = program ] && ! { packer=$(layout_get "$files" packer name="$signed") &&
            sh "packaging/formats/$packer/program" "$dir/$signed" >"$tmp/program"; }; then
            echo "$signature: BAD$note: it holds no program"; result=1
        elif said=$(sh "packaging/signatures/$how/check" "$checked" "$file" "$@"); then
            echo "$signature: good$note"
        else
            echo "$signature: BAD$note: $said"; result=1
        fi
    done <"$tmp/signatures"
    return $result
}

# verdict DIR: compares the record with the release made again in DIR, and
# checks the signatures beside it; exits 0 only when all is good.
verdict() {
    status=$downloaded
    compare "$1" || status=1
    [ -z "$keys$certificate" ] || signatures "$1" || status=1
    judged=yes
    exit "$status"
}

# Every file of the record and every signature, beside the record: the
# whole release folder, as it is published.
# shellcheck disable=SC2086 # the targets are words
lacking=$( (field "$record" Checksums-Sha256 | cut -d' ' -f3; layout_get "$(layout_signatures "$version" "$has" $targets)" file) |
    sort -u | while read -r file; do [ -f "$dir/$file" ] || echo "$file: MISSING beside the record"; done)
if [ -n "$lacking" ]; then
    echo "$lacking"
    fail "verify needs the whole release folder beside the record, as it is published, and these files are not there"
fi

# Each file beside the record is the one that it names, as downloaded.
downloaded=0
while read -r sum _ file; do
    [ "$(sha256sum <"$dir/$file" | cut -d' ' -f1)" = "$sum" ] || { echo "$file: DIFFERS (as downloaded)" && downloaded=1; }
done <<END
$(field "$record" Checksums-Sha256)
END

[ -z "$made" ] || verdict "$made"


# archives: for each archive that the record's suites came from, "ARCHIVE
# TIME": the latest of those suites' times, as the snapshot archive writes
# its copies' times, which sort as they follow each other.
archives() {
    echo "$dates" | while read -r name date; do
        case $name in *-security) archive=debian-security ;; *) archive=debian ;; esac
        echo "$archive $(date -u -d "$date" +%Y%m%dT%H%M%SZ)"
    done | sort | awk '{ latest[$1] = $2 } END { for (a in latest) print a, latest[a] }' | sort
}

# snapshots: the addresses of the snapshot archive's copies that the root is
# made from: for each archive, the first copy at or after its latest time,
# as the service at snapshot_url lists them (mr/timestamp/?archive=NAME,
# whose result maps the archive to its copies' times)
snapshots() {
    command -v curl >/dev/null || fail "--snapshot asks the snapshot archive with curl, which is not installed: install curl"
    archives | while read -r archive time; do
        answer="$snapshot_url/mr/timestamp/?archive=$archive"
        curl -fsS --globoff --proto =http,https --max-redirs 5 --connect-timeout 30 -o "$tmp/copies" "$answer" 2>"$tmp/curl" ||
            fail "$answer did not answer: $(tail -n 1 "$tmp/curl")"
        copy=$(perl -MJSON::PP -e '
            my ($file, $archive, $at) = @ARGV;
            open my $in, "<", $file or exit 3;
            my $answer = eval { local $/; JSON::PP->new->decode(<$in>) };
            ref $answer eq "HASH" or exit 3;
            ref $answer->{result} eq "HASH" or exit 4;
            my $copies = $answer->{result}{$archive};
            ref $copies eq "ARRAY" or exit 5;
            my ($first) = sort grep { !ref && /^[0-9]{8}T[0-9]{6}Z\z/ && $_ ge $at } @$copies;
            defined $first or exit 6;
            print $first' "$tmp/copies" "$archive" "$time") || case $? in
        3) fail "$answer answered with no JSON" ;;
        4) fail "$answer answered with no result" ;;
        5) fail "$answer names no copies of $archive" ;;
        6) fail "$answer lists no copy of $archive at or after $time, the record's latest time: the snapshot archive is behind it" ;;
        *) fail "reading what $answer answered failed" ;;
        esac
        echo "$snapshot_url/archive/$archive/$copy/"
    done
}

# The mirrors, each suite of the record from those that serve it.
checked=
if [ -n "$snapshot" ]; then
    mirrors=$(snapshots) || exit 2
    echo "verify: from the snapshot archive's copies that the record's times name:"
    echo "$mirrors" | sed 's/^/  /'
fi
if [ -z "$mirrors" ]; then mirrors=$(host_mirrors); else checked=' [check-valid-until=no]'; fi
# shellcheck disable=SC2086 # the mirrors are words
lines=$(sources "$(echo "$dates" | cut -d' ' -f1 | tr '\n' ' ')" $mirrors) || fail "no root can be made here"
lines=$(echo "$lines" | sed "s/^deb /deb$checked /")
mkdir "$tmp/keys"
cp /usr/share/keyrings/debian-archive-keyring.gpg "$tmp/keys/" || fail "Debian's archive keys are missing: install debian-archive-keyring"
n=0
echo "$keyrings" | while read -r file; do
    n=$((n + 1))
    [ -z "$file" ] || cp "$file" "$tmp/keys/$n.$(case $file in *.asc) echo asc ;; *) echo gpg ;; esac)"
done
# apt reads them as the root's root, which a user's namespace makes none of the user's ids.
chmod -R a+rX "$tmp/keys"

# The packages as apt names them, NAME[:ARCH]=VERSION, and the foreign architectures.
packages=$(field "$record" Installed-Build-Depends | sed -n 's/^\([^ ]*\) (= \([^)]*\)),*$/\1=\2/p')
[ -n "$packages" ] || fail "$1 names no packages"
archs=$(echo "$packages" | sed -n 's/^[^:=]*:\([^=]*\)=.*/,\1/p' | sort -u | tr -d '\n')

# The job that the root runs, as another user.
job=$tmp/release
mkdir "$job"
# A bundle, which git makes from a checkout that another user owns, and
# clones whoever owns it; a plain clone is refused there.
git -c safe.directory='*' bundle create "$job/src.bundle" HEAD --all 2>/dev/null ||
    fail "this is no clone of evens with a commit to verify"
git -c safe.directory='*' cat-file -e "$commit^{commit}" 2>/dev/null ||
    fail "this repository has no commit $commit: fetch it, or verify in a clone that has it"
job_inputs "$job" "$record" || fail "writing the job's inputs into $job failed"
echo "$commit" >"$job/commit"
[ -z "$certificate" ] || echo "$certificate" >"$job/authenticode/fingerprint"
for target in $targets; do echo "--target $target"; done >"$job/targets"
# The RPM packages, the Windows program and the installer take their
# signatures from those beside the record.
mkdir "$job/signed"
# shellcheck disable=SC2086 # the targets are words
layout_get "$(layout_signatures "$version" "$has" $targets)" file where='inside|program' | while read -r file; do
    cp "$dir/$file" "$job/signed/"
done
# The packages of older releases that the repositories hold: the record's
# packages that are not this release's own.
# shellcheck disable=SC2086 # the targets are words
own=$(layout_get "$(layout_files "$version" "$has" $targets)" name)
field "$record" Checksums-Sha256 | cut -d' ' -f3 | grep -E '^(apt/pool/.*\.deb|rpm/[^/]*\.rpm)$' |
    while read -r file; do
        printf '%s\n' "$own" | grep -qxF "$file" || {
            within "$job/pool" "$file" && mkdir -p "$job/pool/${file%/*}" && cp "$dir/$file" "$job/pool/$file"
        } || exit 1
    done
pool=
[ ! -d "$job/pool" ] || pool='--pool /release/pool'
signed=
[ -z "$keys$certificate" ] || signed='--unsigned --signatures /release/signed'
echo "$signed $pool" >"$job/options"
echo builder >"$job/user"
echo "$dates" >"$job/archive-dates"

echo "verify: building $commit in a fresh Debian $suite root, with $(echo "$packages" | wc -l) packages"
# shellcheck disable=SC2016 # the hooks' expressions are the root's
# The .debs of the essential packages too stay in apt's cache until the job
# has run, as in the release's root: the bill of materials names their
# checksums.
set -- --variant=apt --architectures="$arch$archs" --keyring="$tmp/keys" \
    --include="$(echo "$packages" | tr '\n' ,)" --aptopt='APT::Install-Recommends "false"' --skip=essential/unlink \
    --customize-hook="$job_in" \
    --customize-hook='mkdir -p "$1/var/lib/evens" && mv "$1/release/archive-dates" "$1/var/lib/evens/" &&
        chmod 644 "$1/var/lib/evens/archive-dates"' \
    --customize-hook="$job_run" --customize-hook="$job_out" "$suite" /dev/null
IFS='
'
# shellcheck disable=SC2086 # each line is one source
set -- "$@" $lines
unset IFS
if ! TMPDIR=$tmp job_root "$job" run_root "$@"; then
    missing=$(sed -n "s/^E: Version '\(.*\)' for '\(.*\)' was not found$/  \2 \1/p" "$root_log"
        sed -n 's/^E: Unable to locate package \(.*\)$/\1/p' "$root_log" | while read -r name; do
            echo "$packages" | name=$name awk 'index($0, ENVIRON["name"] "=") == 1 { print "  " ENVIRON["name"], substr($0, length(ENVIRON["name"]) + 2) }'
        done)
    if [ -n "$missing" ]; then
        echo "verify: the mirrors do not serve these versions that the record names:" >&2
        echo "$missing" >&2
        if [ -z "$snapshot" ]; then
            echo "verify: Debian's snapshot archive serves every version that it ever held; verify from it:" >&2
            echo "  sh tools/verify.sh --snapshot $record" >&2
        fi
    else
        grep -v '^I: ' "$root_log" | tail -n 50 >&2
    fi
    fail "making the release again failed; nothing was compared"
fi

out=$job/out
if [ -n "$keep" ]; then
    place "$keep" "$out" >"$tmp/placed" || fail "$(cat "$tmp/placed")"
    out=$keep
fi
verdict "$out"
