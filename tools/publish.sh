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
#      login); a push that fails leaves latest where it was.
# Nothing is deleted: earlier releases' packages, archives and indexes by
# hash stay, for as long as SERVED is served, and so do the addresses that
# their manifests and users name. Make each release with
# tools/release.sh --pool SERVED, so that its repositories name them too.
# SERVED is marked as published into, and tools/release.sh refuses to make a
# release there. It must be missing, empty, or so marked. A publish never
# goes back: a version lower than one that SERVED holds is refused, and one
# that it holds already is published again only as it was, byte for byte.
# One publish at a time: another one, meanwhile, is refused. What one that
# was killed left, files named .publishing.*, the next one removes.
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
export LC_ALL=C

said=$(holds_release "$release") || {
    status=$? && echo "publish: $release is not a release folder as tools/release.sh makes it: $said" >&2 && exit "$status"
}
pattern=$(layout_pattern record)
record=$(cd "$release" && find . -maxdepth 1 -name "$pattern" | sed 's|^\./||')
case $record in '' | *"
"*) fail "$release holds no release: it has not one build record" ;; esac
version=$(field "$release/$record" Version)
[ -z "$(find "$release" -type l)" ] || fail "$release holds links: a release folder holds files and folders only"
registry=${EVENS_REGISTRY:-} image=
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
    # shellcheck disable=SC2046 # the targets are words
    image=$(layout_path oci "$(layout_files "$version" "$(layout_has "$release/$record")" \
        $(field "$release/$record" Build-Targets))")
    [ -n "$image" ] || fail "EVENS_REGISTRY is set, but the release has no container images: it has no Linux target"
    case $version in
    *[!A-Za-z0-9_.-]*) fail "$version is no tag that a registry takes: EVENS_REGISTRY needs a version of letters, digits, '_', '.' and '-'" ;;
    esac
    command -v skopeo >/dev/null || fail "EVENS_REGISTRY is set, and the images are pushed with skopeo, which is not installed: install skopeo"
fi
# Each file as its record names it.
field "$release/$record" Checksums-Sha256 | while read -r sum _ file; do
    [ "$(sha256sum <"$release/$file" | cut -d' ' -f1)" = "$sum" ] ||
        fail "$release/$file is not the file that the record names: the release has changed since it was made"
done
if [ -e "$served" ] && [ ! -e "$served/$published_mark" ] && [ -n "$(ls -A "$served")" ]; then
    fail "$served is not empty, and holds no release that this tool published: publish into a folder of its own"
fi
{ mkdir -p "$served" && : >>"$served/$published_mark"; } || fail "$served cannot be written"
exec 9<"$served/$published_mark"
flock -n 9 || fail "another publish into $served is under way"
# What a publish that was killed left.
find "$served" -name '.publishing.*' -type f -exec rm -f {} + || fail "removing what an earlier publish left failed"
tmp=$(mktemp) parts='' renames='' count=0
cleanup() {
    rm -f "$tmp" "$tmp.steps"
    printf '%s' "$parts" | while IFS= read -r part; do rm -f "$part"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
(cd "$release" && find . -type f | sed 's|^\./||' | sort) >"$tmp"

# The newest version that SERVED holds: this one may not be older, and if
# it is the same, each of its files that SERVED holds is the same.
newest=$(find "$served/releases" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sed 's|.*/||' | while read -r held; do
    dpkg --compare-versions "$held" gt "$version" && echo "$held"
done | sort -V | tail -n 1)
[ -z "$newest" ] || fail "$served serves $newest, which is newer than $version: a publish never goes back"
if [ -d "$served/releases/$version" ]; then
    (cd "$served/releases/$version" && find . -type f | sed 's|^\./||') | while read -r file; do
        cmp -s "$release/$file" "$served/releases/$version/$file" ||
            fail "$served serves $version already, and its $file is another: a version is published once, as it was"
    done
fi

# Which step each file of the release belongs to. A file in a folder whose
# layout name has nothing filled in keeps its name, as the top folder's do.
kept=$(layout_fixed)
step_of() {
    case $1 in
    apt/dists/*/by-hash/*) echo 2 ;;
    apt/dists/*/InRelease) echo 3c ;;
    apt/dists/*/Release | apt/dists/*/Release.gpg) echo 3b ;;
    apt/dists/*) echo 3a ;;
    rpm/repodata/repomd.xml) echo 4a ;;
    rpm/repodata/repomd.xml.asc) echo 4b ;;
    */*) if printf '%s\n' "$kept" | grep -qxF -- "$1"; then echo 5; else echo 2; fi ;;
    *"$version"*) echo 2 ;;
    *) echo 5 ;;
    esac
}

# Each file with its step, "STEP FILE".
while read -r file; do echo "$(step_of "$file") $file"; done <"$tmp" >"$tmp.steps"

# A file of the release's version, or named by its checksum, that SERVED
# holds already is the same, or nothing is published.
while read -r each file; do
    if [ "$each" = 2 ] && [ -f "$served/$file" ] && ! cmp -s "$release/$file" "$served/$file"; then
        fail "$served holds another $file than this release's: a version is published once"
    fi
done <"$tmp.steps"

# put FROM TO: puts the file FROM at TO, whole, unless TO is the same already
put() {
    staged "$1" "$2" && renamed
}

# staged FROM TO: copies FROM beside TO, under a name of its own, which
# renamed then gives it; nothing, if TO is the same already
staged() {
    [ ! -f "$2" ] || ! cmp -s "$1" "$2" || return 0
    within "$served" "${2#"$served"/}" && mkdir -p "$(dirname "$2")" || return 1
    count=$((count + 1))
    part=$(dirname "$2")/.publishing.$$.$count
    parts="$parts$part
" renames="$renames$part
$2
"
    cp "$1" "$part" && chmod 644 "$part"
}
renamed() {
    while IFS= read -r part && IFS= read -r to; do
        mv -f "$part" "$to" || return 1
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
while read -r file; do put "$release/$file" "$served/releases/$version/$file" || fail "copying $file failed"; done <"$tmp"
for each in "2 the packages, the archives and the indexes by hash" "3a apt's indexes" "3b apt's Release" \
    "3c apt's InRelease" "4a dnf's index" "4b dnf's signature of its index" "5 the files that keep their names"; do
    files=$(awk -v step="${each%% *}" '$1 == step { print $2 }' "$tmp.steps")
    [ -n "$files" ] || continue
    step "${each#* }"
    if [ "${each%% *}" = 5 ]; then
        # SHA256SUMS after the files that it names, its signature next.
        # (A release of neither key nor address has only SHA256SUMS here.)
        files=$(echo "$files" | { grep -v -x -e SHA256SUMS -e SHA256SUMS.asc -e "$(layout_pattern latest)" || :; }
            echo "$files" | grep -x -e SHA256SUMS -e SHA256SUMS.asc -e "$(layout_pattern latest)" | sort)
        for file in $files; do staged "$release/$file" "$served/$file" || fail "copying $file failed"; done
        renamed || fail "renaming the files that keep their names failed"
    else
        for file in $files; do put "$release/$file" "$served/$file" || fail "copying $file failed"; done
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
        (cd "$release" && skopeo ${CONTAINERS_REGISTRIES_CONF:+--registries-conf "$CONTAINERS_REGISTRIES_CONF"} \
            copy --quiet --all "oci-archive:$image" "docker://$registry:$tag") ||
            fail "pushing the images to $registry:$tag failed, and $registry:latest is where it was: publish again to push them"
    done
    echo "publish: $registry:$version and $registry:latest are $version"
fi
