#!/bin/sh
# Verifies a release by making it again. In a fresh Debian root that
# mmdebstrap makes from this host's apt sources, it installs exactly the
# packages that the build record names, makes the record's targets from its
# commit of this repository with tools/release.sh and the record's
# SOURCE_DATE_EPOCH, and compares each file with the record's checksum. A
# signed release is made again without its signatures, which carry the time
# when they were made: those beside the record, as packaging/layout.txt
# lists them, are checked instead, with the publisher's keys as the commit
# holds them. Exits 0 only when every file matches and every signature is
# good, 1 when one is not, 2 when it cannot compare. The root lives in
# namespaces of its own (mmdebstrap's unshare mode), so that its mounts and
# processes end with it.
# --keep DIR keeps the release made again in DIR, which may be missing,
# empty, or hold an earlier release and nothing else; --made DIR compares
# the record with a release made again before, which DIR holds, instead.
# Usage: sh tools/verify.sh [--keep DIR | --made DIR] RECORD
set -eu
fail() { echo "verify: $*" >&2; exit 2; }
usage="usage: sh tools/verify.sh [--keep DIR | --made DIR] evens-VERSION.build-record"
keep='' made=
case ${1-} in
--keep | --made)
    [ $# = 3 ] || fail "$usage"
    if [ "$1" = --keep ]; then keep=$(realpath -m -- "$2"); else made=$(realpath -e -- "$2") || fail "$usage"; fi
    shift 2
    ;;
esac
if [ $# != 1 ] || [ ! -f "$1" ]; then fail "$usage"; fi
record=$(realpath -- "$1")
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/signing.sh
commit=$(field "$record" Commit)
epoch=$(field "$record" Source-Date-Epoch)
suite=$(field "$record" Build-Distribution)
arch=$(field "$record" Build-Architecture)
version=$(field "$record" Version)
targets=$(field "$record" Build-Targets)
keys=$(field "$record" Signing-Keys)
url=$(field "$record" Release-URL)
dir=$(dirname "$record")
format=$(layout_fields | awk '$1 == "Format" { $1 = $2 = ""; print substr($0, 3) }')
if [ "$(field "$record" Format)" != "$format" ] || [ "$(field "$record" Source)" != evens ] ||
    [ -z "$commit" ] || [ -z "$epoch" ] || [ -z "$suite" ] || [ -z "$arch" ] || [ -z "$version" ]; then
    fail "$1 is not a build record of evens, of the format \"$format\""
fi
has=$(layout_has "$record")
if [ -n "$keep" ]; then said=$(replaceable "$keep") || fail "$said"; fi

tmp=$(mktemp -d)
chmod 711 "$tmp" # for apt's downloads as _apt
pid=
# mmdebstrap runs in a session of its own, and its main process waits out a
# signal: stopping the whole group ends the root's namespaces, and so every
# process and mount in them.
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    if [ -n "$pid" ]; then
        kill -s TERM -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || :
        wait "$pid" || :
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# compare DIR: one line for each file, of the record or of the release made
# again in DIR, and one for the record itself; fails unless all match.
compare() {
    result=0
    sums=$(field "$record" Checksums-Sha256)
    while read -r sum _ file; do
        if [ ! -f "$1/$file" ]; then
            echo "$file: MISSING, not made again"; result=1
        elif [ "$(sha256sum <"$1/$file" | cut -d' ' -f1)" = "$sum" ]; then
            echo "$file: matches"
        else
            echo "$file: DIFFERS"; result=1
        fi
    done <<END
$sums
END
    again=${record##*/}
    for file in $(cd "$1" && find . -type f ! -name "$again" | sed 's|^\./||'); do
        printf '%s\n' "$sums" | cut -d' ' -f3 | grep -qxF "$file" ||
            { echo "$file: made again, but not in the record"; result=1; }
    done
    # The record too is made again: the same packages, checksums and fields.
    if cmp -s "$record" "$1/$again"; then echo "the build record: matches"; else
        echo "the build record: DIFFERS"; diff "$record" "$1/$again" | grep '^[<>]' | head -n 5; result=1; fi
    return $result
}

# signatures DIR: one line for each signature of the release beside the
# record, checked with the keyring of the release made again in DIR, which
# the commit's keys make; fails unless each is good, by every key that the
# record names, of a file the same as the one made again.
signatures() {
    result=0
    keyring=$1/$(layout_path keyring "$(layout_files "$version" "$has")")
    # shellcheck disable=SC2086 # the targets are words
    layout_signatures "$version" "$has" $targets >"$tmp/signatures"
    while read -r signature how signed; do
        # shellcheck disable=SC2086 # the keys are words
        if [ ! -f "$dir/$signature" ]; then
            echo "$signature: MISSING beside the record"; result=1
        elif [ ! -f "$dir/$signed" ]; then
            echo "$signature: MISSING $signed beside the record"; result=1
        elif ! cmp -s "$dir/$signed" "$1/$signed"; then
            echo "$signature: BAD: $signed differs from the one made again"; result=1
        elif said=$(check "$how" "$dir/$signature" "$dir/$signed" "$keyring" $keys); then
            echo "$signature: good"
        else
            echo "$signature: BAD: $said"; result=1
        fi
    done <"$tmp/signatures"
    return $result
}

# verdict DIR: compares the record with the release made again in DIR, and
# checks the signatures beside it; exits 0 only when all is good.
verdict() {
    status=0
    compare "$1" || status=1
    [ -z "$keys" ] || signatures "$1" || status=1
    exit $status
}

[ -z "$made" ] || verdict "$made"

# This host's apt sources, which must serve the record's release.
list='' parts=''
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
set --
for file in "$list" "$parts"*.list "$parts"*.sources; do
    if [ -s "$file" ]; then set -- "$@" "$file"; fi
done
if [ $# = 0 ] || ! grep -qsw "$suite" "$@"; then fail "this host's apt sources do not name Debian $suite"; fi

# The packages as apt names them, NAME[:ARCH]=VERSION, and the foreign architectures.
mkdir "$tmp/verify"
field "$record" Installed-Build-Depends | sed -n 's/^\([^ ]*\) (= \([^)]*\)),*$/\1=\2/p' \
    >"$tmp/verify/packages"
[ -s "$tmp/verify/packages" ] || fail "$1 names no packages"
archs=$(sed -n 's/^[^:=]*:\([^=]*\)=.*/,\1/p' "$tmp/verify/packages" | sort -u | tr -d '\n')
field "$record" Maintainer >"$tmp/verify/maintainer"
echo "$keys" >"$tmp/verify/keys"
echo "$url" >"$tmp/verify/url"
for target in $targets; do echo "--target $target"; done >"$tmp/verify/targets"
# A bundle, which git makes from a checkout that another user owns, and
# clones whoever owns it; a plain clone is refused there.
git -c safe.directory='*' bundle create "$tmp/src.bundle" HEAD --all 2>/dev/null ||
    fail "this is no clone of evens with a commit to verify"
git clone -q --no-checkout "$tmp/src.bundle" "$tmp/verify/src"
git -C "$tmp/verify/src" checkout -q --detach "$commit" 2>/dev/null ||
    fail "this repository has no commit $commit: fetch it, or verify in a clone that has it"

# Run in the root: installs, checks that what is installed is what the record
# names, and makes the release.
cat >"$tmp/verify/build.sh" <<'END'
set -eu
cd /verify
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
if ! apt-get install -s $(cat packages) >apt.log 2>&1; then
    sed -n "s/^E: Version '\(.*\)' for '\(.*\)' was not found$/verify: the mirror no longer serves \2 \1/p" apt.log
    grep '^E:' apt.log | grep -v "^E: Version '.*' was not found" | sed 's/^/verify: apt: /'
    exit 1
fi
apt-get install -y -q --no-install-recommends --allow-downgrades $(cat packages) >>apt.log 2>&1 ||
    { tail -n 20 apt.log | sed 's/^/verify: | /'; echo "verify: installing the packages failed"; exit 1; }
apt-get clean
dpkg-query -W -f '${db:Status-Abbrev}|${Package}:${Architecture}=${Version}\n' |
    sed -n 's/^ii *|//p' | sed "s/:\($1\|all\)=/=/" | sort >installed
sort packages | comm -23 - installed | sed 's/^/verify: not installed as the record says: /' | grep . && exit 1
cd src
maintainer=$(cat /verify/maintainer) keys=$(cat /verify/keys) url=$(cat /verify/url)
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root SOURCE_DATE_EPOCH="$2" \
    ${maintainer:+"EVENS_MAINTAINER=$maintainer"} ${keys:+"EVENS_SIGNING_KEY=$keys"} \
    ${url:+"EVENS_RELEASE_URL=$url"} \
    sh tools/release.sh $(cat /verify/targets) ${keys:+--unsigned} /verify/out >/verify/build.log 2>&1 ||
    { tail -n 30 /verify/build.log | sed 's/^/verify: | /'; echo "verify: the build failed"; exit 1; }
END

# A merged /usr as debootstrap makes it, with usr-is-merged, as releases are
# made: the root may hold more packages than the record, but none that the
# record's packages would take for a dependency in place of its own.
hooks=$(dpkg -L mmdebstrap | grep '/hooks/merged-usr$') || fail "mmdebstrap's merged-usr hooks are missing"
echo "verify: building $commit in a fresh Debian $suite root, with $(wc -l <"$tmp/verify/packages") packages"
TMPDIR=$tmp setsid -w mmdebstrap --mode=unshare --variant=apt --architectures="$arch$archs" --hook-directory="$hooks" \
    --customize-hook="copy-in \"$tmp/verify\" /" \
    --customize-hook="chroot \"\$1\" sh /verify/build.sh $arch $epoch" \
    --customize-hook="copy-out /verify/out \"$tmp\"" \
    "$suite" /dev/null "$@" >"$tmp/log" 2>&1 &
pid=$!
status=0
wait "$pid" || status=$?
pid=
if [ "$status" != 0 ]; then
    grep '^verify:' "$tmp/log" >&2 || tail -n 30 "$tmp/log" >&2
    fail "making the release again failed; nothing was compared"
fi

out=$tmp/out
if [ -n "$keep" ]; then
    said=$(replace "$keep" "$out") || fail "$said"
    out=$keep
fi
verdict "$out"
