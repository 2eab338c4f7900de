#!/bin/sh
# Makes the release inside the root that tools/release.sh or tools/verify.sh
# made for it, from a clean clone of the commit, into the empty folder OUT.
# For every target named with --target it builds the program from scratch
# in build-release-NAME, runs the whole case table against it and packs it
# (tools/pack.sh); then it lays the release out as packaging/layout.txt
# says: the archives and packages, each with its .sha256, the files that
# the folders of packaging/formats make from them (their make), the bill of
# materials (tools/lib/bom.py), SHA256SUMS and the build record,
# evens-VERSION.build-record, which names the root's packages and the times
# of the archive's indexes that it came from (/var/lib/evens/archive-dates).
# SOURCE_DATE_EPOCH dates what is packed.
#
# With EVENS_SIGNING_KEY set to the fingerprints of the publisher's keys, the
# release also holds their public keys, an apt repository of its Debian
# packages and a dnf repository of its RPM packages, and with
# EVENS_RELEASE_URL set, evens.sources and evens.repo and the keyring and
# release packages that hold them; and, unless --unsigned, it is signed as
# the layout's signatures say, by GnuPG as GNUPGHOME sets it up. With
# EVENS_RELEASE_URL, it holds Scoop's manifest too, and winget's where the
# address is https.
# The signatures inside a file are made as the layout lists them
# (packaging/signatures/HOW/sign): those inside the program that a file
# holds once the program is tested, before it is packed, the others once
# the file is packed; Authenticode's with EVENS_AUTHENTICODE_CERT's and
# _KEY's. With --unsigned and --signatures DIR, each takes instead the
# signature of the file of its name in DIR (HOW/put; the program, that of
# the one that file holds), whose certificate EVENS_AUTHENTICODE_FINGERPRINT
# names.
# With --pool DIR, the repositories hold besides the packages of older
# releases that DIR holds at their paths in the repositories: the served
# folder's, or the ones that a record names.
# Usage: sh tools/lib/make-release.sh --target NAME... [--unsigned [--signatures DIR]] [--pool DIR] OUT
set -eu
fail() { echo "release: $*" >&2; exit 1; }
cd "$(dirname "$0")/../.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/signing.sh
. tools/lib/repositories.sh
. tools/lib/roots.sh
export LC_ALL=C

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

# shellcheck disable=SC2086 # the fingerprints are words, joined by one space
keys=$(echo ${EVENS_SIGNING_KEY:-} | tr a-f A-F)
url=${EVENS_RELEASE_URL:-}
has=
if [ -n "$keys" ]; then
    has=key
    mkdir -m 700 "$scratch/public"
    published "$commit" "$scratch/public" >/dev/null
fi
[ -z "$url" ] || has=$has,url
# winget-pkgs takes only https addresses.
case $url in https://*) has=$has,https ;; esac
# Authenticode: made with EVENS_AUTHENTICODE_CERT's and _KEY's; or, with
# --signatures, the published ones put in, whose certificate
# EVENS_AUTHENTICODE_FINGERPRINT names.
certificate=${EVENS_AUTHENTICODE_FINGERPRINT:-}
if [ -n "${EVENS_AUTHENTICODE_KEY:-}" ] && [ -z "$unsigned" ]; then
    certificate=$(openssl x509 -in "$EVENS_AUTHENTICODE_CERT" -outform DER 2>/dev/null | sha256sum | cut -d' ' -f1)
fi
[ -z "$certificate" ] || has=$has,authenticode
identifier=${EVENS_PACKAGE_ID:-$(field packaging/package.txt Package-Identifier)}
publisher=${EVENS_PUBLISHER:-$(field packaging/package.txt Publisher)}
maintainer=${EVENS_MAINTAINER:-$(field packaging/package.txt Maintainer)}
has=${has#,},id=$identifier
# inside: how the signatures inside the files are made: sign, or put (in
# from the published files), or none at all
inside=
if [ -z "$unsigned" ]; then inside=sign; elif [ -n "$signatures" ]; then inside=put; fi
# Each kind that signs checks that it can before anything is built; the
# version names the files only, and none is needed for the kinds.
if [ "$inside" = sign ]; then
    # shellcheck disable=SC2086 # the targets are words
    for how in $(layout_get "$(layout_signatures VERSION "$has" $targets)" how | sort -u); do
        [ ! -f "packaging/signatures/$how/usable" ] || said=$(sh "packaging/signatures/$how/usable") || fail "$said"
    done
fi

# in_program NAME BUILD: makes each signature inside the program that a
# file of the target NAME holds, on BUILD's program, before it is packed;
# or puts in that of the program that the published file holds, which its
# packer's program takes out
in_program() {
    [ -n "$inside" ] || return 0
    { target "$1" && _version=$(build_value "$2" CMAKE_PROJECT_VERSION) &&
        _files=$(layout_files "$_version" "$has" "$1") && _listed=$(layout_signatures "$_version" "$has" "$1"); } ||
        return 1
    layout_get "$_listed" "how signed" where=program | while read -r how signed; do
        if [ "$inside" = sign ]; then
            # shellcheck disable=SC2086 # the keys are words
            sh "packaging/signatures/$how/sign" "$2/$target_program" "$2/$target_program" $keys || exit 1
        else
            { packer=$(layout_get "$_files" packer name="$signed") &&
                sh "packaging/formats/$packer/program" "$signatures/$signed" >"$scratch/published" &&
                sh "packaging/signatures/$how/put" "$scratch/published" "$2/$target_program"; } || exit 1
        fi
    done
}

# Each target built, tested, its program signed, and packed.
jobs=$(nproc)
version=
for name in $targets; do
    build=build-release-$name
    log=$build/release.log
    mkdir "$build"
    echo "release: $name: building, testing and packing"
    start=$(date +%s)
    # The generator is named, so that CMAKE_GENERATOR changes nothing.
    if ! { cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake \
        -DEVENS_TARGET="$name" -DCMAKE_BUILD_TYPE=MinSizeRel -DEVENS_STRIP=ON -DEVENS_PUBLISHER="$publisher" &&
        cmake --build "$build" -j "$jobs" &&
        ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error &&
        in_program "$name" "$build" &&
        SOURCE_DATE_EPOCH=$epoch EVENS_PUBLISHER=$publisher sh tools/pack.sh "$build" "$scratch/packed-$name"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "making $name failed, saying the above at the end"
    fi
    ! grep -h '\*\*\*Skipped' "$log" >&2 || fail "$name: a test was skipped; a release runs every one"
    version=${version:-$(build_value "$build" CMAKE_PROJECT_VERSION)}
    cp "$scratch/packed-$name"/* "$new/"
    echo "release: $name: $(sed -n 's/^.*tests passed, 0 tests failed out of /tested /p' "$log") cases;" \
        "packed $(cd "$scratch/packed-$name" && find . -type f ! -name '*.sha256' | sed 's|^\./||' | sort | tr '\n' ' ')in $(($(date +%s) - start)) s"
done

# shellcheck disable=SC2086 # the targets are words
files=$(layout_files "$version" "$has" $targets)
# signed_inside PACKED: makes each signature inside a file of the folder
# PACKED, where it was packed, on the file put into the release, or puts
# in that of the published file; its .sha256 follows
signed_inside() {
    [ -n "$inside" ] || return 0
    layout_get "$listed" "how signed" where=inside | while read -r how packed; do
        [ -f "$1/$packed" ] || continue
        if [ "$inside" = sign ]; then
            # shellcheck disable=SC2086 # the keys are words
            sh "packaging/signatures/$how/sign" "$new/$packed" "$new/$packed" $keys || fail "signing $packed failed"
        else
            [ -f "$signatures/$packed" ] || fail "there is no signed $packed to take the signature of"
            sh "packaging/signatures/$how/put" "$signatures/$packed" "$new/$packed" ||
                fail "putting the signature of $packed into it failed"
        fi
        [ ! -f "$new/$packed.sha256" ] || (cd "$new" && sha256sum "$packed" >"$packed.sha256")
    done
}
# shellcheck disable=SC2086 # the targets are words
listed=$(layout_signatures "$version" "$has" $targets)
for name in $targets; do signed_inside "$scratch/packed-$name"; done
# The kinds of file whose folder makes them, from the release so far, in
# the layout's order: those that SHA256SUMS lists here, the others once it
# is made.
echo "$files" >"$scratch/files"
make_files() { # make_files PACKER...: runs the make of each PACKER that has one
    for packer; do
        [ ! -f "packaging/formats/$packer/make" ] ||
            EVENS_PUBLISHER=$publisher EVENS_PACKAGE_ID=$identifier EVENS_MAINTAINER=$maintainer \
                sh "packaging/formats/$packer/make" "$new" "$scratch/files" "$version" "$commit" "$epoch" "$url" ||
            fail "making the $packer files failed"
    done
}
listed_packers=$(layout_get "$files" packer list="sums|listed" | awk '!seen[$0]++')
# shellcheck disable=SC2086 # the packers are words
make_files $listed_packers

# What a signed release holds besides: the publisher's public keys, every
# one that is committed, so that a new one reaches users before it signs;
# the files that add the repositories, and the packages that hold them.
if [ -n "$keys" ]; then
    GNUPGHOME=$scratch/public gpg --batch --export --export-options export-minimal \
        >"$new/$(layout_path keyring "$files")"
    GNUPGHOME=$scratch/public gpg --batch --armor --export --export-options export-minimal \
        >"$new/$(layout_path keyring-armour "$files")"
    if [ -n "$url" ]; then
        [ -z "$(layout_path apt-release "$files")" ] || apt_sources "$url" "$files" >"$new/$(layout_path apt-sources "$files")"
        [ -z "$(layout_path rpm-index "$files")" ] || rpm_repo "$url" "$files" >"$new/$(layout_path dnf-repo "$files")"
        linux=$(for name in $targets; do target "$name" && [ "$target_system" != Linux ] || echo "$name"; done | head -n 1)
        if [ -n "$linux" ]; then
            SOURCE_DATE_EPOCH=$epoch sh tools/pack.sh --keys "$new" "build-release-$linux" "$scratch/packed-keys" \
                >"$scratch/keys.log" 2>&1 || { cat "$scratch/keys.log" >&2 && fail "packing the repositories' packages failed"; }
            cp "$scratch/packed-keys"/* "$new/"
            signed_inside "$scratch/packed-keys"
            for role in keyring release; do
                from=$(layout_path "$(echo "$role" | sed 's/^keyring$/keyring-deb/; s/^release$/release-rpm/')" "$files")
                [ -z "$from" ] || cp "$new/$from" "$new/$(layout_path "$role-latest" "$files")"
            done
        fi
    fi
fi

# The bill of materials: each packed file, and what went into each program.
bom=$(layout_path bom "$files")
# shellcheck disable=SC2046,SC2086 # the names are words
python3 tools/lib/bom.py make "$new/$bom" "$new" "$version" "$commit" "$epoch" \
    "$(release_packages $targets | sort -u | tr '\n' ' ')" $(layout_get "$files" name list=sums packer!=-) \
    -- $(for name in $targets; do
        target "$name" &&
            echo "$name=$(layout_get "$files" name role="archive|zip" target="$name")=build-release-$name=$target_program"
    done) || fail "making the bill of materials failed"
(cd "$new" && sha256sum "$bom") >"$new/$bom.sha256"
# shellcheck disable=SC2046 # the names are words
(cd "$new" && sha256sum $(layout_get "$files" name list="sums|listed" | sort)) >"$new/SHA256SUMS"
# shellcheck disable=SC2046 # the packers are words
make_files $(layout_get "$files" packer | listed=$listed_packers awk 'BEGIN { split(ENVIRON["listed"], l, "\n"); for (i in l) seen[l[i]] } !seen[$0]++')

# The repositories, of the packages as signed, and of older releases'.
if [ -n "$keys" ]; then
    if [ -n "$pool" ]; then
        (cd "$pool" && find . -type f | sed 's|^\./||') | while read -r file; do
            case $file in
            */*.deb) older=$(dpkg-deb -f "$pool/$file" Version) ;;
            */*.rpm) older=$(rpm -qp --nosignature --qf '%{VERSION}' "$pool/$file" 2>/dev/null) ;;
            *) older= ;;
            esac
            dpkg --compare-versions "${older:-0}" lt "$version" ||
                fail "$file of the earlier releases is of version ${older:-none}, not older than $version"
            mkdir -p "$new/${file%/*}" && cp "$pool/$file" "$new/$file"
        done
    fi
    [ -z "$(layout_path apt-release "$files")" ] || apt_repository "$new" "$epoch" "$files"
    [ -z "$(layout_path rpm-index "$files")" ] || rpm_repository "$new" "$epoch" "$files"
fi

# The packages: the ones that the table names for each target, the tools of
# every build, and the essential ones, with all that they depend on.
# shellcheck disable=SC2086 # the targets are words
release_closure $targets >"$scratch/closure" || fail "the root lacks some of the release's packages"

# The record names every file of the release but the signatures, which are
# made after it and carry the time when they are made; its fields are the
# layout's.
# shellcheck disable=SC2034 # the layout's field rows name these
{
    . /etc/os-release
    architecture=$(dpkg --print-architecture)
    repository=${EVENS_REPOSITORY:-}
    origin=$ID distribution=$VERSION_CODENAME distribution_release=$(cat /etc/debian_version)
    checksums=$(cd "$new" && find . -type f | sed 's|^\./||' | sort | while read -r file; do
        echo "$(sha256sum <"$file" | cut -d' ' -f1) $(wc -c <"$file") $file"
    done)
    packages=$(sed '$!s/$/,/' "$scratch/closure")
    dates=$(cat /var/lib/evens/archive-dates)
}
record=$new/$(layout_path record "$files")
layout_fields | while read -r field form value; do
    case $form in
    text) echo "$field: $value" ;;
    line) eval "value=\$$value" && echo "$field:${value:+ $value}" ;;
    lines) echo "$field:" && eval "printf '%s\n' \"\$$value\"" | sed '/^$/d; s/^/ /' ;;
    esac
done >"$scratch/record"
mv "$scratch/record" "$record"
python3 tools/lib/bom.py check "$new/$bom" "$new" "$record" || fail "the bill of materials is not sound"

if [ -z "$unsigned" ]; then
    layout_get "$listed" "file how signed" where=beside | while read -r signature how signed; do
        # shellcheck disable=SC2086 # the keys are words
        sh "packaging/signatures/$how/sign" "$new/$signed" "$new/$signature" $keys || fail "signing $signed failed"
    done
fi
