#!/bin/sh
# Publishes the release in RELEASE into SERVED, the folder that is served at
# the release's address, so that a client that reads SERVED meanwhile never
# meets an index that names a file which is not there yet. Each file goes in
# whole, under a name of its own first, and is then renamed into place; the
# steps go in this order, and each is announced as it starts:
#   1. the release, whole, into releases/VERSION/, where verify reads it;
#   2. every file that no other names: the packages, the archives, winget's
#      manifests, the copies of apt's indexes by hash and dnf's data files,
#      all of which the release names by version or checksum;
#   3. apt's indexes, each architecture's, then Release and its signature,
#      and InRelease last, which apt reads first and then takes the rest by
#      hash;
#   4. dnf's index, repomd.xml, then its signature: for the moment between
#      the two renames, a client may read the one of this release and the
#      other of the last, and fails once, to succeed when it tries again;
#   5. the files that keep their names from release to release: the keyring
#      and release packages, the keys, Scoop's manifest,
#      the install script and the AUR's package build, then SHA256SUMS, once every file that it names is in place, and its
#      signature right after it, and last the file that names the newest
#      version. All of these are copied in first, under names of their own,
#      and then renamed one right after another;
#   6. with EVENS_REGISTRY set (such as registry.example.org/evens), once
#      all the rest is served: the container images, all their platforms,
#      copied with skopeo to REGISTRY:VERSION, and then to REGISTRY:latest.
#      skopeo logs in as the user has logged in (skopeo login or podman
#      login); a push that fails leaves latest where it was. Each signer
#      that signed the release (its record names the signer's keys) and whose
#      folder has an images script (packaging/signers/BY/images) signs the
#      images of REGISTRY:VERSION, before latest moves.
# Nothing is deleted: earlier releases' packages, archives and indexes by
# hash stay, for as long as SERVED is served, and so do the addresses that
# their manifests and users name. Make each release with
# tools/release.sh --pool SERVED, so that its repositories name them too.
# It publishes only the files of the layout for the record's version and
# targets, their signatures, and the packages of older releases that --pool
# put in the repositories, each of a version that dpkg and rpm both take as
# older; a release that holds or names any other file it refuses before it
# publishes anything. It reads the release from a copy of its own, and
# writes through no link: a link where it puts a file it replaces, and one
# where it would enter a folder, or at its mark, it refuses.
# SERVED is marked as published into, and tools/release.sh refuses to make a
# release there. It must be missing, empty, or so marked. A publish never
# goes back: a version lower than one that SERVED holds is refused, and so
# is one that dpkg or rpm takes for the same version as one that it holds,
# written otherwise (1.0.00 beside 1.0.0); one that it holds already is
# published again only as it was, byte for byte.
# One publish at a time: another one, meanwhile, is refused. What one that
# was killed left, its temporary files, named .publishing.*, the next one
# removes; a folder so named, which no publish makes, it refuses.
# With --then COMMAND, the shell runs COMMAND after each step, and publishing
# stops if it fails: to copy SERVED on to a mirror, or to check it.
# Usage: [EVENS_REGISTRY=REGISTRY] sh tools/publish.sh [--then COMMAND] RELEASE SERVED
set -eu
fail() { echo "publish: $*" >&2; exit 1; }
usage="usage: sh tools/publish.sh [--then COMMAND] RELEASE SERVED"
then=
if [ "${1-}" = --then ]; then
    [ $# -gt 1 ] || fail "$usage"
    then=$2
    shift 2
fi
[ $# = 2 ] || fail "$usage"
release=$(realpath -e -- "$1") || fail "there is no release $1"
served=$(realpath -m -- "$2")
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/versions.sh
export LC_ALL=C
# What it makes, the server reads: files 644, folders 755.
umask 022
# Told so, cp writes through a link that is put at a name while it copies.
unset POSIXLY_CORRECT

said=$(holds_release "$release") || {
    status=$? && echo "publish: $release is not a release folder as tools/release.sh makes it: $said" >&2 && exit "$status"
}
[ -z "$(find "$release" -type l)" ] || fail "$release holds links: a release folder holds files and folders only"
{ tmp=$(mktemp -d) && tmp=$(cd "$tmp" && pwd -P); } || fail "no temporary folder can be made"
parts='' renames=''
cleanup() {
    rm -rf "$tmp"
    printf '%s' "$parts" | while IFS= read -r part; do rm -f -- "$served/$part"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# The release is read from here on from a copy, in a folder that nobody
# else writes, each file 644, and is as it was when it was checked.
copy=$tmp/release
{ cp -R -- "$release" "$copy" && find "$copy" -type f -exec chmod 644 {} +; } || fail "copying $release failed"
pattern=$(layout_pattern record)
record=$(cd "$copy" && find . -maxdepth 1 -name "$pattern" | sed 's|^\./||')
case $record in '' | *"
"*) fail "$release holds no release: it has not one build record" ;; esac
{ [ -z "$(find "$copy" ! -type f ! -type d)" ] && record_check "$copy/$record" >/dev/null; } ||
    fail "$release changed while it was read"
version=$(field "$copy/$record" Version)
has=$(layout_has "$copy/$record")
targets=$(field "$copy/$record" Build-Targets)
# shellcheck disable=SC2086 # the targets are words
own=$(layout_files "$version" "$has" $targets)
[ "$record" = "$(layout_path record "$own")" ] || fail "$release/$record is not the record of $version, $(layout_path record "$own")"
registry=${EVENS_REGISTRY:-} image='' signers=''
if [ -n "$registry" ]; then
    # A registry's host, with its port, and a repository: lower case, as references are.
    host=${registry%%/*} path=${registry#*/} port=
    case $host in *:*) port=${host#*:} host=${host%%:*} ;; esac
    case $registry in */*) ;; *) registry= ;; esac
    case $host in '' | *[!a-z0-9.-]*) registry= ;; esac
    case $port in *[!0-9]*) registry= ;; esac
    case ${registry%%/*} in *:) registry= ;; esac
    case $path in '' | /* | */ | *//* | *[!a-z0-9._/-]*) registry= ;; esac
    [ -n "$registry" ] || fail "EVENS_REGISTRY names no registry and repository, such as registry.example.org/evens: '$EVENS_REGISTRY'"
    image=$(layout_path oci "$own")
    [ -n "$image" ] || fail "EVENS_REGISTRY is set, but the release has no container images: it has no Linux target"
    case $version in
    *[!A-Za-z0-9_.-]*) fail "$version is no tag that a registry takes: EVENS_REGISTRY needs a version of letters, digits, '_', '.' and '-'" ;;
    esac
    command -v skopeo >/dev/null || fail "EVENS_REGISTRY is set, and the images are pushed with skopeo, which is not installed: install skopeo"
    # The signers of the release that sign its images too, each able to.
    signers=$(layout_trusted | while read -r by _ named _; do
        [ ! -f "packaging/signers/$by/images" ] || [ -z "$(field "$copy/$record" "$named")" ] || echo "$by"
    done)
    for by in $signers; do
        said=$(sh "packaging/signers/$by/images" ready) || fail "$said"
    done
fi

# Each file as its record names it.
said=$(field "$copy/$record" Checksums-Sha256 | awk '{ print $1 "  " $3 }' | (cd "$copy" && sha256sum -c --quiet --strict - 2>&1)) ||
    fail "$release/$(echo "$said" | sed -n 's/: FAILED.*//p' | head -n 1) is missing, or not the file that the record names: the release has changed since it was made"
# kinds POOLS: each line "SHA256 SIZE FILE" of the record, as "own - FILE",
# a file of the layout for its version and targets, where * stands for the
# file's SHA-256; or "pool VERSION FILE", a package of an older release in
# the repositories, if FILE is one of POOLS with its @ filled in so; or
# "other - FILE"
kinds() {
    names=$({ layout_get "$own" name && layout_get "$own" name list=sums | sed 's/$/.sha256/'; }) pools=$1 awk '
    # middle(FILE, NAME, AT): what FILE holds in place of the character of
    # NAME at AT, if FILE is NAME but for that; or "/", which no part is
    function middle(file, name, at) {
        if (length(file) < length(name) || substr(file, 1, at - 1) != substr(name, 1, at - 1) ||
            substr(file, length(file) - length(name) + at + 1) != substr(name, at + 1)) return "/"
        return substr(file, at, length(file) - length(name) + 1)
    }
    BEGIN { n = split(ENVIRON["names"], own, "\n"); p = split(ENVIRON["pools"], pool, "\n") }
    {
        for (i = 1; i <= n; i++)
            if ($3 == own[i] || ((at = index(own[i], "*")) && middle($3, own[i], at) == $1)) { print "own -", $3; next }
        for (i = 1; i <= p; i++) {
            older = middle($3, pool[i], index(pool[i], "@"))
            if (older ~ /^[0-9][A-Za-z0-9.+~]*$/) { print "pool", older, $3; next }
        }
        print "other -", $3
    }'
}
kinds=$(field "$copy/$record" Checksums-Sha256 | kinds '')
# Those that are not its own are packages of an older release, each named
# as the layout names those of its version for any target.
if echo "$kinds" | grep -q -E '^other - .*/.*\.(deb|rpm)$'; then
    # shellcheck disable=SC2046 # the targets are words
    pools=$(layout_get "$(layout_files @ key,url $(targets))" name | grep -E '^[^*]*/[^*]*\.(deb|rpm)$')
    kinds=$(field "$copy/$record" Checksums-Sha256 | kinds "$pools")
fi
echo "$kinds" | while read -r kind older file; do
    case $kind in
    other) fail "$release/$record names $file, which is not a file of the release of $version, nor a package of an older one" ;;
    pool) version_older "$older" "$version" || fail "$release/$record names $file, a package of $older, which is not older than $version" ;;
    esac
done
# The release: those files, its record, and the signatures beside those
# that its layout has; nothing else. (Each signature beside a file signs
# one that a release has once, whatever its targets.)
beside=$(layout_get "$(layout_signatures "$version" "$has,deb,rpm")" "file signed" where=beside)
{
    echo "$record"
    echo "$kinds" | awk '{ print $NF }'
    echo "$beside" | while read -r file signed; do
        ! printf '%s\n' "$kinds" | grep -qxF -- "own - $signed" || [ ! -f "$copy/$file" ] || echo "$file"
    done
} | sort >"$tmp/files"
(cd "$copy" && find . -type f | sed 's|^\./||' | sort) | comm -13 "$tmp/files" - >"$tmp/other"
[ ! -s "$tmp/other" ] || fail "$release holds $(sed -n 1p "$tmp/other"), which is not a file of the release of $version"

mark=$served/$published_mark
if [ -L "$mark" ] || { [ -e "$mark" ] && [ ! -f "$mark" ]; }; then
    fail "$mark is a link or no file: publish marks the folder with a file of its own, and follows no link"
fi
if [ -e "$served" ] && [ ! -e "$mark" ] && [ -n "$(ls -A "$served")" ]; then
    fail "$served is not empty, and holds no release that this tool published: publish into a folder of its own"
fi
{ mkdir -p "$served" && { (set -C && : >"$mark") 2>/dev/null || { [ -f "$mark" ] && [ ! -L "$mark" ]; }; }; } ||
    fail "$served cannot be written"
exec 9<"$mark"
flock -n 9 || fail "another publish into $served is under way"
# What a publish that was killed left: its files and links, never a folder.
left=$(find "$served" -name '.publishing.*' -type d -print -quit)
[ -z "$left" ] || fail "$left is a folder, which no publish makes: remove it, for publish removes only what a killed publish left"
find "$served" -name '.publishing.*' ! -type d -exec rm -f -- {} + || fail "removing what an earlier publish left failed"

# No version that SERVED holds may be newer than this one, or the same
# but written otherwise; if it is this one, each of its files that SERVED
# holds is the same.
said=$(find "$served/releases" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sed 's|.*/||' | while read -r held; do
    case $held in "$version" | [!0-9]* | *[!A-Za-z0-9.+~]*) continue ;; esac
    dpkg=$(dpkg_order "$held" "$version") rpm=$(rpm_order "$held" "$version")
    case $dpkg,$rpm in
    0,*) echo "$served serves $held, which dpkg takes for the same version as $version: a version is published once" ;;
    *,0) echo "$served serves $held, which rpm takes for the same version as $version: a version is published once" ;;
    -1,-1) ;;
    1,1) echo "$served serves $held, which is newer than $version: a publish never goes back" ;;
    *) echo "$served serves $held, which one of dpkg and rpm takes for newer than $version: a publish never goes back" ;;
    esac
done | sed -n 1p)
[ -z "$said" ] || fail "$said"
if [ -d "$served/releases/$version" ]; then
    (cd "$served/releases/$version" && find . -type f | sed 's|^\./||') | while read -r file; do
        cmp -s "$copy/$file" "$served/releases/$version/$file" ||
            fail "$served serves $version already, and its $file is another: a version is published once, as it was"
    done
fi

# Each file with its step, "STEP FILE": apt's and dnf's indexes by name,
# and the rest by whether its name is the layout's with nothing filled in,
# as a signature's is, which it keeps from release to release (5), or not
# (2).
fixed=$(layout_fixed && echo "$beside" | cut -d' ' -f1) awk 'BEGIN { n = split(ENVIRON["fixed"], name, "\n"); for (i = 1; i <= n; i++) fixed[name[i]] }
    {
        if ($0 ~ /^apt\/dists\/.*\/by-hash\//) step = 2
        else if ($0 ~ /^apt\/dists\/[^\/]*\/InRelease$/) step = "3c"
        else if ($0 ~ /^apt\/dists\/[^\/]*\/Release(\.gpg)?$/) step = "3b"
        else if ($0 ~ /^apt\/dists\//) step = "3a"
        else if ($0 == "rpm/repodata/repomd.xml") step = "4a"
        else if ($0 == "rpm/repodata/repomd.xml.asc") step = "4b"
        else step = $0 in fixed ? 5 : 2
        print step, $0
    }' "$tmp/files" >"$tmp/steps"

# A file of the release's version, or named by its checksum, that SERVED
# holds already is the same, or nothing is published.
while read -r each file; do
    if [ "$each" = 2 ] && [ -f "$served/$file" ] && [ ! -L "$served/$file" ] && ! cmp -s "$copy/$file" "$served/$file"; then
        fail "$served holds another $file than this release's: a version is published once"
    fi
done <"$tmp/steps"

# into FOLDER: enters SERVED/FOLDER (SERVED, for none), making each folder
# of it that is missing, and fails, naming it, where one is a link or no
# folder, or has moved. Once there, publish writes by name alone, and
# through no link above. In a subshell.
into() {
    cd -P -- "$served" || return 1
    _at=$served _rest=$1
    while [ -n "$_rest" ]; do
        _folder=${_rest%%/*} _at=$_at/${_rest%%/*}
        case $_rest in */*) _rest=${_rest#*/} ;; *) _rest= ;; esac
        if [ -L "$_folder" ] || { [ -e "$_folder" ] && [ ! -d "$_folder" ]; }; then
            echo "publish: $_at is a link or no folder, and publish follows no link" >&2 && return 1
        fi
        { [ -d "$_folder" ] || mkdir -- "$_folder"; } && cd -P -- "./$_folder" || return 1
        [ "$(pwd -P)" = "$_at" ] || { echo "publish: $_at moved while publish wrote in it" >&2 && return 1; }
    done
}

# put FILE TO: puts the release's FILE at TO, a path in SERVED, whole,
# unless TO is that file already
put() {
    staged "$1" "$2" && renamed
}

# staged FILE TO: copies the release's FILE beside TO, under a name of its
# own, which renamed then gives it; nothing, if TO is that file already, and
# no link
staged() {
    case $2 in */*) _in=${2%/*}/ ;; *) _in= ;; esac
    # mktemp makes the name, and cp puts the file there afresh, in place of
    # whatever is there then: it writes through no link.
    _status=0
    _part=$(
        into "${_in%/}" || exit 1
        if [ -f "${2##*/}" ] && [ ! -L "${2##*/}" ] && cmp -s "$copy/$1" "${2##*/}"; then exit 0; fi
        _name=$(mktemp .publishing.XXXXXXXXXX) && echo "$_name" &&
            cp --preserve=mode --remove-destination -- "$copy/$1" "$_name"
    ) || _status=1
    [ -z "$_part" ] || parts="$parts$_in$_part
" renames="$renames$_in$_part
$2
"
    return $_status
}
renamed() {
    while IFS= read -r _part && IFS= read -r _to; do
        (
            case $_to in */*) into "${_to%/*}" ;; *) into '' ;; esac &&
                mv -f -T -- "${_part##*/}" "${_to##*/}"
        ) || return 1
    done <<END
$renames
END
    renames=''
}

step() { # step WHAT: announces the step, once the last one's command has run
    [ -z "${announced-}" ] || [ -z "$then" ] || sh -c "$then" || fail "after $announced: '$then' failed"
    announced=$1
    [ -z "$1" ] || echo "publish: $1"
}

step "the release, whole, into releases/$version/"
while read -r file; do put "$file" "releases/$version/$file" || fail "copying $file failed"; done <"$tmp/files"
for each in "2 the packages, the archives and the indexes by hash" "3a apt's indexes" "3b apt's Release" \
    "3c apt's InRelease" "4a dnf's index" "4b dnf's signature of its index" "5 the files that keep their names"; do
    files=$(awk -v step="${each%% *}" '$1 == step { print $2 }' "$tmp/steps")
    [ -n "$files" ] || continue
    step "${each#* }"
    if [ "${each%% *}" = 5 ]; then
        # SHA256SUMS after the files that it names, its signatures next,
        # and the file that names the newest version last.
        sums=$(layout_pattern sums)
        last=$(echo "$sums" && echo "$beside" | awk -v sums="$sums" '$2 == sums { print $1 }' && layout_pattern latest)
        files=$(echo "$files" | { grep -v -x -F "$last" || :; }
            echo "$last" | while read -r file; do echo "$files" | grep -x -F -- "$file" || :; done)
        for file in $files; do staged "$file" "$file" || fail "copying $file failed"; done
        renamed || fail "renaming the files that keep their names failed"
    else
        for file in $files; do put "$file" "$file" || fail "copying $file failed"; done
    fi
done
step ''
echo "publish: $served serves $version"
if [ -n "$registry" ]; then
    echo "publish: the images, to $registry:$version, then to $registry:latest"
    # skopeo reads the archive's path up to its first colon: given from
    # within the release, it has none. skopeo before 1.10 reads
    # CONTAINERS_REGISTRIES_CONF, as podman does, only when told.
    for tag in "$version" latest; do
        (cd "$copy" && skopeo ${CONTAINERS_REGISTRIES_CONF:+--registries-conf "$CONTAINERS_REGISTRIES_CONF"} \
            copy --quiet --all "oci-archive:$image" "docker://$registry:$tag") ||
            fail "pushing the images to $registry:$tag failed, and $registry:latest is where it was: publish again to push them"
        [ "$tag" = latest ] || for by in $signers; do
            printf '%s\n' "$own" >"$tmp/files"
            said=$(sh "packaging/signers/$by/images" sign "$registry" "$version" "$copy" "$tmp/files") ||
                fail "signing the images of $registry:$version failed ($said), and $registry:latest is where it was: publish again to sign them"
            echo "publish: $said"
        done
    done
    echo "publish: $registry:$version and $registry:latest are $version"
fi
