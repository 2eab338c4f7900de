#!/bin/sh
# Makes the release inside the root that tools/release.sh or tools/verify.sh
# made for it, from a clean clone of the commit, into the empty folder OUT,
# as packaging/layout.txt says, in the steps that $steps lists, in order.
# SOURCE_DATE_EPOCH dates what is packed; the release's other inputs come
# in their variables (tools/lib/inputs.txt, and each signer's inputs), the
# keys that sign it as its signers lent them (packaging/signers/).
# With --unsigned, it makes no signature; with --signatures DIR too, each
# signature inside a file takes instead that of the file of its name in DIR
# (packaging/signatures/HOW/put; for a program, that of the one that the file
# holds). With --pool DIR, the repositories hold besides the packages of
# older releases that DIR holds at their paths in the repositories: the
# served folder's, or the ones that a record names.
# Usage: sh tools/root/make-release.sh --target NAME... [--unsigned [--signatures DIR]] [--pool DIR] OUT
set -eu
fail() { echo "release: $*" >&2; exit 1; }
cd "$(dirname "$0")/../.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/signing.sh
. tools/lib/repositories.sh
. tools/lib/roots.sh
. tools/lib/versions.sh
export LC_ALL=C

# The steps, in order, each a function step_NAME below, which says what it
# reads and what it writes.
steps='
ready         the signers can sign, before anything is built
targets       each target built, tested, its program signed, and packed
packages      the signatures inside the packages
made          the files that the formats make from the release so far
keys          the publisher'"'"'s keys, and what adds the repositories
bom           the bill of materials
sums          SHA256SUMS
described     the files that the formats make from SHA256SUMS
repositories  the apt and dnf repositories, with older releases'"'"' packages
record        the build record
checked       the bill of materials, against the record
signed        the signatures beside the files
'

targets='' out='' unsigned='' signatures='' pool=''
while [ $# -gt 0 ]; do
    case $1 in
    --target) targets="$targets $2" && shift ;;
    --unsigned) unsigned=yes ;;
    --signatures) signatures=$2 && shift ;;
    --pool) pool=$2 && shift ;;
    *) out=$1 ;;
    esac
    shift
done
targets=${targets# }
epoch=$SOURCE_DATE_EPOCH
# The programs are built without it, so that none can depend on it: only
# packing dates what it packs.
unset SOURCE_DATE_EPOCH
commit=$(git rev-parse HEAD)
new=$out
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What the tools leave in the temporary folder goes with the rest.
mkdir "$scratch/tmp"
export TMPDIR="$scratch/tmp"

# The release's inputs, and what it has: the signers whose names the
# record gives (the variable of each trust row's field), an address, and
# winget's identifier.
# shellcheck disable=SC2086 # the fingerprints are words, joined by one space
keys=$(echo ${EVENS_SIGNING_KEY:-} | tr a-f A-F)
url=${EVENS_RELEASE_URL:-}
identifier=${EVENS_PACKAGE_ID:-$(field packaging/package.txt Package-Identifier)}
publisher=${EVENS_PUBLISHER:-$(field packaging/package.txt Publisher)}
maintainer=${EVENS_MAINTAINER:-$(field packaging/package.txt Maintainer)}
# names BY: the names of the signer BY's keys that the record gives
names() {
    _variable=$(layout_fields | awk -v field="$(layout_trusted | awk -v by="$1" '$1 == by { print $3 }')" '$1 == field { print $4 }')
    [ -z "$_variable" ] || printenv "$_variable" || :
}
has=$(layout_trusted | while read -r by _; do [ -z "$(names "$by")" ] || echo "$by"; done | paste -s -d, -)
[ -z "$url" ] || has=$has,url
# winget-pkgs takes only https addresses.
case $url in https://*) has=$has,https ;; esac
has=${has#,},id=$identifier
# inside: how the signatures inside the files are made: sign, or put (in
# from the published files), or none at all
inside=
if [ -z "$unsigned" ]; then inside=sign; elif [ -n "$signatures" ]; then inside=put; fi
# The layout of the release, worked out once the version is known: its
# files, and its signatures.
version='' files='' listed=''

# step_ready: the signers of the release's signatures, each of whose ready
# says that its lent keys can sign
step_ready() {
    [ "$inside" = sign ] || return 0
    # The version names files only, and none is needed here.
    # shellcheck disable=SC2086 # the targets are words
    for by in $(layout_get "$(layout_signatures VERSION "$has" $targets)" by | sort -u); do
        [ ! -f "packaging/signers/$by/ready" ] || said=$(sh "packaging/signers/$by/ready") || fail "$said"
    done
}

# in_program NAME BUILD: makes each signature inside the program that a
# file of the target NAME holds, on BUILD's program, before it is packed;
# or puts in that of the program that the published file holds, which its
# packer's program takes out
in_program() {
    [ -n "$inside" ] || return 0
    target "$1" || return 1
    layout_get "$listed" "how signed by" where=program | while read -r how signed by; do
        layout_get "$files" name target="$1" | grep -qxF -- "$signed" || continue
        if [ "$inside" = sign ]; then
            # shellcheck disable=SC2046 # the names are words
            sh "packaging/signatures/$how/sign" "$2/$target_program" "$2/$target_program" $(names "$by") || exit 1
        else
            { packer=$(layout_get "$files" packer name="$signed") &&
                sh "packaging/formats/$packer/program" "$signatures/$signed" >"$scratch/published" &&
                sh "packaging/signatures/$how/put" "$scratch/published" "$2/$target_program"; } || exit 1
        fi
    done
}

# step_targets: each target of --target, built from scratch in
# build-release-NAME, its whole case table run, the signatures inside its
# program made, and packed (tools/pack.sh) into the release; the layout is
# worked out once the first build names the version
step_targets() {
    jobs=$(nproc)
    for name in $targets; do
        build=build-release-$name log=build-release-$name/release.log
        mkdir "$build"
        echo "release: $name: building, testing and packing"
        start=$(date +%s)
        # The generator is named, so that CMAKE_GENERATOR changes nothing.
        if ! { cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake \
            -DEVENS_TARGET="$name" -DCMAKE_BUILD_TYPE=MinSizeRel -DEVENS_STRIP=ON -DEVENS_PUBLISHER="$publisher" &&
            laid_out "$build" && cmake --build "$build" -j "$jobs" &&
            ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error &&
            in_program "$name" "$build" &&
            SOURCE_DATE_EPOCH=$epoch EVENS_PUBLISHER=$publisher sh tools/pack.sh "$build" "$scratch/packed-$name"; } >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            fail "making $name failed, saying the above at the end"
        fi
        ! grep -h '\*\*\*Skipped' "$log" >&2 || fail "$name: a test was skipped; a release runs every one"
        cp "$scratch/packed-$name"/* "$new/"
        echo "release: $name: $(sed -n 's/^.*tests passed, 0 tests failed out of /tested /p' "$log") cases;" \
            "packed $(cd "$scratch/packed-$name" && find . -type f ! -name '*.sha256' | sed 's|^\./||' | sort | tr '\n' ' ')in $(($(date +%s) - start)) s"
    done
}

# laid_out BUILD: the release's version, which BUILD's configuration
# names, and its files and signatures, each worked out once
# shellcheck disable=SC2086 # the targets are words
laid_out() {
    [ -z "$version" ] || return 0
    version=$(build_value "$1" CMAKE_PROJECT_VERSION) &&
        files=$(layout_files "$version" "$has" $targets) && listed=$(layout_signatures "$version" "$has" $targets) &&
        echo "$files" >"$scratch/files"
}

# signed_inside PACKED: makes each signature inside a file of the folder
# PACKED, where it was packed, on the file put into the release, or puts
# in that of the published file; its .sha256 follows
signed_inside() {
    [ -n "$inside" ] || return 0
    layout_get "$listed" "how signed by" where=inside | while read -r how packed by; do
        [ -f "$1/$packed" ] || continue
        if [ "$inside" = sign ]; then
            # shellcheck disable=SC2046 # the names are words
            sh "packaging/signatures/$how/sign" "$new/$packed" "$new/$packed" $(names "$by") || fail "signing $packed failed"
        else
            [ -f "$signatures/$packed" ] || fail "there is no signed $packed to take the signature of"
            sh "packaging/signatures/$how/put" "$signatures/$packed" "$new/$packed" ||
                fail "putting the signature of $packed into it failed"
        fi
        [ ! -f "$new/$packed.sha256" ] || (cd "$new" && sha256sum "$packed" >"$packed.sha256")
    done
}

# step_packages: the signatures inside each target's packages, in the release
step_packages() {
    for name in $targets; do signed_inside "$scratch/packed-$name"; done
}

# made SUMS: runs the make of each kind of file whose folder has one, from
# the release so far, into the release, in the layout's order, so that one
# may read what another made: with SUMS yes, of the kinds some of whose
# files SHA256SUMS lists, and with no, of the others
made() {
    _listed=$(layout_get "$files" packer list='sums|listed' | sort -u)
    for packer in $(layout_get "$files" packer | awk '!seen[$0]++'); do
        if printf '%s\n' "$_listed" | grep -qxF -- "$packer"; then [ "$1" = yes ] || continue; else [ "$1" = no ] || continue; fi
        [ ! -f "packaging/formats/$packer/make" ] ||
            EVENS_PUBLISHER=$publisher EVENS_PACKAGE_ID=$identifier EVENS_MAINTAINER=$maintainer \
                sh "packaging/formats/$packer/make" "$new" "$scratch/files" "$version" "$commit" "$epoch" "$url" ||
            fail "making the $packer files failed"
    done
}

# step_made: the files of SHA256SUMS that the formats make
step_made() { made yes; }

# step_described: the files of the kinds that SHA256SUMS does not list, which
# the formats make from it
step_described() { made no; }

# step_keys: what a release signed by the publisher's keys holds besides,
# into the release: their public keys, every one that is committed, so that
# a new one reaches users before it signs; the files that add the
# repositories, and the packages that hold them, signed inside
step_keys() {
    [ -n "$keys" ] || return 0
    mkdir -m 700 "$scratch/public"
    published "$commit" "$scratch/public" >/dev/null
    GNUPGHOME=$scratch/public gpg --batch --export --export-options export-minimal \
        >"$new/$(layout_path keyring "$files")"
    GNUPGHOME=$scratch/public gpg --batch --armor --export --export-options export-minimal \
        >"$new/$(layout_path keyring-armour "$files")"
    [ -n "$url" ] || return 0
    [ -z "$(layout_path apt-release "$files")" ] || apt_sources "$url" "$files" >"$new/$(layout_path apt-sources "$files")"
    [ -z "$(layout_path rpm-index "$files")" ] || rpm_repo "$url" "$files" >"$new/$(layout_path dnf-repo "$files")"
    linux=$(for name in $targets; do target "$name" && [ "$target_system" != Linux ] || echo "$name"; done | head -n 1)
    [ -n "$linux" ] || return 0
    SOURCE_DATE_EPOCH=$epoch sh tools/pack.sh --keys "$new" "build-release-$linux" "$scratch/packed-keys" \
        >"$scratch/keys.log" 2>&1 || { cat "$scratch/keys.log" >&2 && fail "packing the repositories' packages failed"; }
    cp "$scratch/packed-keys"/* "$new/"
    signed_inside "$scratch/packed-keys"
    for role in keyring release; do
        from=$(layout_path "$(echo "$role" | sed 's/^keyring$/keyring-deb/; s/^release$/release-rpm/')" "$files")
        [ -z "$from" ] || cp "$new/$from" "$new/$(layout_path "$role-latest" "$files")"
    done
}

# step_bom: the bill of materials (tools/root/bom.py), of each packed file
# and what went into each program, with its .sha256, into the release
step_bom() {
    bom=$(layout_path bom "$files")
    # shellcheck disable=SC2046,SC2086 # the names are words
    python3 tools/root/bom.py make "$new/$bom" "$new" "$version" "$commit" "$epoch" \
        "$(release_packages $targets | sort -u | tr '\n' ' ')" $(layout_get "$files" name list=sums packer!=-) \
        -- $(for name in $targets; do
            target "$name" &&
                echo "$name=$(layout_get "$files" name role="archive|zip" target="$name")=build-release-$name=$target_program"
        done) || fail "making the bill of materials failed"
    (cd "$new" && sha256sum "$bom") >"$new/$bom.sha256"
}

# step_sums: SHA256SUMS, of the files that the layout lists in it, into the release
step_sums() {
    # shellcheck disable=SC2046 # the names are words
    (cd "$new" && sha256sum $(layout_get "$files" name list="sums|listed" | sort)) >"$new/$(layout_path sums "$files")"
}

# step_repositories: the apt and dnf repositories of the packages as signed,
# and of the older releases' of --pool, each older, into the release
step_repositories() {
    [ -n "$keys" ] || return 0
    if [ -n "$pool" ]; then
        (cd "$pool" && find . -type f | sed 's|^\./||') | while read -r file; do
            case $file in
            */*.deb) older=$(dpkg-deb -f "$pool/$file" Version) ;;
            */*.rpm) older=$(rpm -qp --nosignature --qf '%{VERSION}' "$pool/$file" 2>/dev/null) ;;
            *) older= ;;
            esac
            version_older "${older:-0}" "$version" ||
                fail "$file of the earlier releases is of version ${older:-none}, not older than $version"
            mkdir -p "$new/${file%/*}" && cp "$pool/$file" "$new/$file"
        done
    fi
    [ -z "$(layout_path apt-release "$files")" ] || apt_repository "$new" "$epoch" "$files"
    [ -z "$(layout_path rpm-index "$files")" ] || rpm_repository "$new" "$epoch" "$files"
}

# step_record: the build record, of the layout's fields, into the release: it
# names every file of the release but the signatures beside them, which are
# made after it and carry the time when they are made, and the packages
# that the table names for each target, the tools of every build, and the
# essential ones, with all that they depend on
step_record() {
    # shellcheck disable=SC2086 # the targets are words
    release_closure $targets >"$scratch/closure" || fail "the root lacks some of the release's packages"
    # The variables that the field rows name, exported, so that each is read by its name alone.
    . /etc/os-release
    origin=$ID distribution=$VERSION_CODENAME distribution_release=$(cat /etc/debian_version)
    architecture=$(dpkg --print-architecture) dates=$(cat /var/lib/evens/archive-dates)
    packages=$(sed '$!s/$/,/' "$scratch/closure")
    checksums=$(cd "$new" && find . -type f | sed 's|^\./||' | sort | while read -r file; do
        echo "$(sha256sum <"$file" | cut -d' ' -f1) $(wc -c <"$file") $file"
    done)
    EVENS_SIGNING_KEY=$keys
    export version commit epoch targets maintainer identifier publisher origin distribution distribution_release \
        architecture dates packages checksums EVENS_SIGNING_KEY
    layout_fields | while read -r field form _ value; do
        case $form in
        text) echo "$field: $value" ;;
        line) value=$(printenv "$value") || value='' && echo "$field:${value:+ $value}" ;;
        lines) echo "$field:" && { printenv "$value" || :; } | sed '/^$/d; s/^/ /' ;;
        esac
    done >"$scratch/record"
    mv "$scratch/record" "$new/$(layout_path record "$files")"
}

# step_checked: the bill of materials in the release, checked against the record
step_checked() {
    python3 tools/root/bom.py check "$new/$(layout_path bom "$files")" "$new" "$new/$(layout_path record "$files")" ||
        fail "the bill of materials is not sound"
}

# step_signed: each signature beside a file of the release, by its signer's keys
step_signed() {
    [ -z "$unsigned" ] || return 0
    layout_get "$listed" "file how signed by" where=beside | while read -r signature how signed by; do
        # shellcheck disable=SC2046 # the names are words
        sh "packaging/signatures/$how/sign" "$new/$signed" "$new/$signature" $(names "$by") || fail "signing $signed failed"
    done
}

for step in $(echo "$steps" | awk 'NF { print $1 }'); do "step_$step"; done
