#!/bin/sh
# Verifies a release: who published it, and what it is made of.
#
# Who: the publisher's keys are those that the record's commit holds, in
# the files that the layout's trust rows name (the OpenPGP keys of
# doc/signing-keys.asc, say), never those that the release names. Where the
# commit holds some, every signature beside the record, as the commit's
# packaging/layout.txt lists them, must be good by them, and the record
# must name none that the commit does not hold; a release that is not
# signed by them is refused as unsigned. --unsigned checks only what the
# release is made of, and says that anyone could have made it.
#
# What: in a fresh Debian root that mmdebstrap makes from the mirrors given,
# or else from this host's or Debian's own, with the suites that the build
# record names, it installs exactly the packages that the record names, and
# makes the record's targets from its commit with the record's
# SOURCE_DATE_EPOCH, as another user, in another folder, under another umask
# and time zone than the release was made; then it compares each file, and
# the record, with the record's. A signed release is made again without its
# signatures, which carry the time when they were made; those inside a file
# are put in from the files beside the record.
#
# The record is checked against the grammar of its format, which its first
# line names, before anything else is done: one that does not fit is
# refused, naming the line. Its commit comes from this clone, or, where the
# clone lacks it, from the repository that the record names, once that is
# one of this clone's remotes. Everything that can be found wrong before the
# root is made is found first: the commit, the tools that this host lacks,
# the files beside the record, each as downloaded, and the signatures.
#
# --mirror URL names the root of a Debian archive, one that holds dists/ and
# pool/, to install from: each suite of the record from the first mirror
# that serves it. --snapshot takes the mirrors from Debian's snapshot
# archive, which serves every version that the archive ever held: for each
# archive of the record's suites, the first copy at or after the latest of
# their times in the record, as the archive's service lists its copies
# (--snapshot-url names another such service). Their indexes are long past
# their Valid-Until, which is not checked for the mirrors given. The
# mirrors' indexes are checked with Debian's archive keys, and the keys in
# each --keyring FILE besides. When the mirrors lack a version, it is named,
# with the command that verifies from the snapshot archive.
# --keep DIR keeps the release made again in DIR, which may be missing,
# empty, or hold an earlier release and nothing else; --made DIR compares
# the record with a release made again before, which DIR holds, instead.
# Where a file made again differs, diffoscope, when this host has it, says
# how, in a report kept in a new folder beside the release's.
# --fetch URL, in place of RECORD, downloads the release published at URL,
# ADDRESS/releases/VERSION/, into a new folder evens-VERSION beside this
# clone, or in the folder that --into DIR names, and verifies it: its record
# first, and once that is found sound, each file that it names. Each
# download may be as large as the record says, and take as long as
# EVENS_DOWNLOAD_TIMEOUT (300 s).
# It ends with one line, its verdict. Exits 0 only when every file matches
# and every signature is good (or, with --unsigned, every file matches), 1
# when one does not, 2 when it cannot compare.
# Usage: sh tools/verify.sh [--unsigned] [--keep DIR | --made DIR] [--mirror URL... | --snapshot [--snapshot-url URL]]
#            [--keyring FILE]... RECORD | --fetch URL [--into DIR]
set -eu
usage="usage: sh tools/verify.sh [--unsigned] [--keep DIR | --made DIR] [--mirror URL... | --snapshot [--snapshot-url URL]] [--keyring FILE]... evens-VERSION.build-record | --fetch URL [--into DIR]"
# The verdict is the last line: of the release, once its record is read.
about=''
fail() { echo "verify: ${about:+$about not verified: }$*" >&2 && exit 2; }
tmp='' fetched='' judged='' root_kept=''
# shellcheck disable=SC2317 # the trap runs it
finish() {
    status=$?
    stop_root 2>/dev/null || :
    [ -z "$fetched" ] || [ "$status" = 0 ] || [ "$status" = 1 ] || rm -rf "$fetched"
    rm -rf ${tmp:+"$tmp"} ${placing:+"$placing"}
    [ "$status" != 1 ] || [ -n "$judged" ] || exit 2
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
unsigned='' keep='' made='' mirrors='' keyrings='' fetch='' into='' snapshot='' snapshot_url=https://snapshot.debian.org
while [ $# -gt 0 ]; do
    case $1 in
    --unsigned) unsigned=yes && shift && continue ;;
    --snapshot) snapshot=yes && shift && continue ;;
    --*) [ $# -gt 1 ] || fail "$usage" ;;
    *) break ;;
    esac
    case $1 in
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
    --fetch) fetch=$2 ;;
    --into) into=$(realpath -m -- "$2") ;;
    *) fail "$usage" ;;
    esac
    shift 2
done
if [ -n "$fetch" ]; then [ $# = 0 ] || fail "$usage"; elif [ $# != 1 ] || [ ! -f "$1" ] || [ -n "$into" ]; then fail "$usage"; fi
[ -z "$keep" ] || [ -z "$made" ] || fail "$usage"
[ -z "$snapshot" ] || [ -z "$mirrors" ] || fail "$usage"
[ -n "$fetch" ] || record=$(realpath -- "$1")
cd "$(dirname "$0")/.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/roots.sh
. tools/lib/download.sh
. tools/lib/snapshot.sh
. tools/lib/commit.sh

tmp=$(mktemp -d) || fail "no temporary folder can be made (TMPDIR is ${TMPDIR:-unset})"
chmod 711 "$tmp" # for apt's downloads as _apt

# shown: standard input, each control character but the line end and tab,
# and each mark that turns text around on the screen, written as \xHH: a
# file's words reach the terminal as text only
shown() {
    perl -pe 's/([\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]|\xd8\x9c|\xe2\x80[\x8e\x8f\xaa-\xae]|\xe2\x81[\xa6-\xa9])/sprintf("\\x%s", unpack("H*", $1))/ge'
}
# plural N WORD: "N WORD", or "N WORDs"
plural() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }
# in_commit COMMAND...: COMMAND, of the layout's readers, run on the
# commit's own layout and table: a release has the files that they name
in_commit() { (cd "$view" && . tools/lib/targets.sh && . tools/lib/fields.sh && . tools/lib/layout.sh && "$@"); }

# The steps, in order, each a function step_NAME below, which says what it
# reads and what it writes; any of them may end verify with its verdict.
steps='
record      the record, fetched or given, sound by its format'"'"'s grammar
commit      the commit and its tree, which lists the release'"'"'s files
needs       what this host lacks, and the folders that verify writes
beside      the release, fetched, beside the record as the record names it
signatures  who signed it, with what the commit holds of its signers
made        what the release is made of, made again in a fresh root
compared    each file and the record, against the record: the verdict
'

# The record, downloaded first into a new folder, and found sound before
# anything else is fetched; sets record, and fetched to the folder.
fetch_record() {
    command -v curl >/dev/null || fail "--fetch downloads with curl, which is not installed: install curl"
    set -- "${1%/}"
    set -- "$1" "${1##*/}"
    case $1 in
    http://*/releases/* | https://*/releases/*) ;;
    *) fail "--fetch takes the address of a published release, ADDRESS/releases/VERSION/, not '$1'" ;;
    esac
    said=$(printf 'Release-URL: %s\nVersion: %s\n' "$1" "$2" | inputs_check) ||
        fail "--fetch takes the address of a published release, ADDRESS/releases/VERSION/: $(echo "$said" | cut -d: -f2-)"
    name=$(layout_path record "$(layout_files "$2" "")")
    into=${into:-$(dirname "$PWD")}
    if [ -e "$into/evens-$2" ] || [ -L "$into/evens-$2" ]; then
        fail "$into/evens-$2 is there already; verify what it holds with: sh tools/verify.sh $into/evens-$2/$name"
    fi
    # Made first, by this user alone, so that no one else's folder can stand in for it.
    mkdir -m 700 "$into/evens-$2" 2>/dev/null || fail "no folder can be made in $into"
    fetched=$into/evens-$2 record=$into/evens-$2/$name
    said=$(download "$1/$name" "$record" 1048576) || fail "downloading $1/$name failed: $said; nothing was kept"
    said=$(record_check "$record") || fail "$1/$name is not a sound build record, and nothing else was fetched:
$said"
    [ "$(field "$record" Version)" = "$2" ] ||
        fail "$1/$name is the record of another version, $(field "$record" Version), and nothing else was fetched"
    fetch_url=$1
}

# Every file that the record names, and its signatures, into the folder.
fetch_files() {
    echo "verify: fetching $(printf '%s\n' "$beside" | wc -l) files of $fetch_url into $fetched"
    printf '%s\n' "$beside" | while read -r file; do
        within "$fetched" "$file" && mkdir -p "$fetched/$(dirname "$file")" || exit 2
        size=$(printf '%s\n' "$sums" | awk -v file="$file" '$3 == file { print $2 }')
        # A signature is not in the record, and is small.
        said=$(download "$fetch_url/$file" "$fetched/$file" "${size:-1048576}") ||
            { echo "verify: downloading $fetch_url/$file failed: $said; nothing was kept" >&2 && exit 2; }
    done || exit 2
    chmod "$(umask -S)" "$fetched"
    fetched=''
}

# verdict DIFFERING: the last line, which counts the files that DIFFERING
# names (of the record's, and the record itself) and the signatures; exits
# 0 only when all is good
verdict() {
    judged=yes
    count=$(($(printf '%s\n' "$sums" | wc -l) + 1))
    differs=$(printf '%s\n' "$1" | sed '/^$/d' | sort -u | wc -l)
    if [ "$differs" = 0 ] && [ "$bad" = 0 ]; then
        echo "verify: $about matches: $count files$signed" && exit 0
    elif [ "$differs" = 0 ]; then
        echo "verify: $about BAD: $bad of $(plural $((good + bad)) signature)$2"
    elif [ "$bad" = 0 ]; then
        echo "verify: $about DIFFERS: $differs of $count files$signed$2"
    else
        echo "verify: $about DIFFERS: $differs of $count files, $(plural "$bad" signature) BAD$2"
    fi
    exit 1
}
# compare DIR: a line for each file of the record, or made again in DIR,
# that does not match, and one for the record itself; writes into
# $tmp/differing the names of those that do not.
compare() {
    : >"$tmp/differing"
    printf '%s\n' "$sums" | while read -r sum _ file; do
        if [ ! -f "$1/$file" ]; then
            echo "$file: MISSING, not made again" && echo "$file" >>"$tmp/differing"
        elif [ "$(sha256sum <"$1/$file" | cut -d' ' -f1)" = "$sum" ]; then
            echo "$file: matches"
        else
            printf '%s: DIFFERS' "$file" && differences "$1" "$file" && echo "$file" >>"$tmp/differing"
        fi
    done
    again=${record##*/}
    found=$(cd "$1" && find . -type f ! -name "$again") || fail "$1 cannot be read through"
    printf '%s\n' "$found" | sed 's|^\./||; /^$/d' | while read -r file; do
        printf '%s\n' "$sums" | cut -d' ' -f3 | grep -qxF -- "$file" ||
            { echo "$file: made again, but not in the record" | shown && echo "$file" >>"$tmp/differing"; }
    done
    # The record too is made again: the same packages, checksums and fields.
    if cmp -s "$record" "$1/$again"; then echo "the build record: matches"; else
        echo "the build record: DIFFERS" && echo "$again" >>"$tmp/differing"
        diff "$record" "$1/$again" | grep '^[<>]' | head -n 5 | shown
    fi
}

# differences DIR FILE: how FILE, made again in DIR, differs from the one
# beside the record, when this host has diffoscope: its report goes into a
# new folder beside the release's, evens-VERSION-differences.*, which the
# line names, and its first lines follow
reports=''
differences() {
    command -v diffoscope >/dev/null || { echo && return 0; }
    [ -n "$reports" ] || reports=$(mktemp -d "$(dirname "$dir")/evens-$version-differences.XXXXXX" 2>/dev/null) ||
        { echo ", and diffoscope's report of how cannot be kept beside the release" && return 0; }
    report=$reports/$(echo "$2" | tr / _).txt
    set -- 0 "$@"
    diffoscope --no-progress --text "$report" -- "$dir/$3" "$2/$3" >/dev/null 2>"$tmp/diffoscope" || set -- $? "$2" "$3"
    case $1 in
    0)
        rm -f "$report" && ! rmdir "$reports" 2>/dev/null || reports=''
        echo ", but is the one beside the record: the record's checksum is neither's"
        ;;
    1) echo ", from the one beside the record, as diffoscope says in $report:" && head -n 12 "$report" | shown | sed 's/^/    /' ;;
    *) echo ", and diffoscope failed to say how: $(tail -n 1 "$tmp/diffoscope" | shown)" ;;
    esac
}

# step_record: the record, downloaded first into a new folder with
# --fetch, and sound by its format's grammar; sets its values
step_record() {
    [ -z "$fetch" ] || fetch_record "$fetch"
    said=$(record_check "$record") || fail "$record is not a sound build record:
$said"
    format=$(field "$record" Format | sed 's/.* //')
    commit=$(field "$record" Commit)
    version=$(field "$record" Version)
    targets=$(field "$record" Build-Targets)
    suite=$(field "$record" Build-Distribution)
    arch=$(field "$record" Build-Architecture)
    dates=$(field "$record" Archive-Dates)
    sums=$(field "$record" Checksums-Sha256)
    dir=$(dirname "$record")
    about="evens $version ($(echo "$commit" | cut -c1-8))"

    [ -n "$made" ] || said=$(namespaces_usable) || fail "$said"
    if [ -n "$keep" ]; then said=$(replaceable "$keep") || fail "$said"; fi

}

# step_commit: the commit, from this clone or its remote, and its tree,
# whose layout lists the release's files and signatures
step_commit() {
    # The commit, and its tree, from which the release's files and the
    # publisher's keys are read.
    repository=''
    [ "$format" = 2 ] || repository=$(field "$record" Vcs-Git)
    said=$(commit_repository "$tmp/commit.git" "$commit" "$repository") || fail "$said"
    [ -z "$said" ] || echo "verify: the commit $commit, $said"
    view=$tmp/commit
    said=$(commit_view "$view" "$tmp/commit.git" "$commit") || fail "$said"
    has=$(in_commit layout_has "$record")
    # shellcheck disable=SC2086 # the targets are words
    { files=$(in_commit layout_files "$version" "$has" $targets) && listed=$(in_commit layout_signatures "$version" "$has" $targets) &&
        every=$(in_commit layout_signatures "$version" "$has,$(layout_trusted | cut -d' ' -f1 | paste -s -d, -)" $targets); } ||
        fail "the commit's layout cannot list the record's files"
    signatures=$(layout_get "$listed" "file how signed where by")
    for how in $(layout_get "$listed" how | sort -u); do
        [ -f "packaging/signatures/$how/verify" ] || fail "the release has signatures of a kind, $how, that these tools cannot check"
    done
    # Beside the record: every file that it names, and each signature beside
    # them, unless only what the release is made of is checked.
    beside=$( (printf '%s\n' "$sums" | cut -d' ' -f3
        [ -n "$unsigned" ] || layout_get "$listed" file where=beside) | sort -u)

}

# step_needs: what this host lacks, for making the release and checking
# its signatures, and the folders that verify writes
step_needs() {
    # What this host needs: what making the release needs, what checking each
    # kind of signature needs, and what takes out a program whose signature is
    # checked.
    needs=''
    [ -n "$made" ] || needs='mmdebstrap:mmdebstrap git:git perl:perl'
    [ -z "$snapshot" ] || needs="$needs curl:curl"
    [ -z "$unsigned" ] && checking=$({ for how in $(layout_get "$listed" how | sort -u); do
        tools_of verify "packaging/signatures/$how" || exit 1; done &&
        layout_get "$listed" signed where=program | while read -r signed; do
            tools_of program "packaging/formats/$(layout_get "$files" packer name="$signed")" || exit 1
        done; }) || checking=''
    # shellcheck disable=SC2046,SC2086 # the tools are words
    said=$(host_tools $needs $(printf '%s\n' $checking | sort -u)) || fail "$said"

}

# step_beside: with --fetch, the rest of the release; every file beside
# the record, which must be there, and as the record names it, as downloaded
step_beside() {
    [ -z "$fetch" ] || fetch_files
    lacking=$(printf '%s\n' "$beside" | while read -r file; do [ -f "$dir/$file" ] || echo "$file: MISSING beside the record"; done)
    if [ -n "$lacking" ]; then
        echo "$lacking"
        fail "the whole release folder must be beside the record, as it is published, and these files are not there"
    fi

    # Each file beside the record is the one that it names, as downloaded.
    differing=$(printf '%s\n' "$sums" | while read -r sum _ file; do
        [ "$(sha256sum <"$dir/$file" | cut -d' ' -f1)" = "$sum" ] || echo "$file"
    done)
    [ -z "$differing" ] || printf '%s\n' "$differing" | sed 's/$/: DIFFERS (as downloaded)/'

}

# step_signatures: each signature, checked with what the commit holds of
# its signer; a release that is bad so far is not made again
step_signatures() {
    # Who: each signature beside the record, or inside a file or its program,
    # checked with what the commit holds of those who make its kind, by those
    # that the record names.
    good=0 bad=0 who='' unsigned_by=''
    if [ -z "$unsigned" ]; then
        # Whoever the commit holds must have signed: a release of no signature
        # by them, or of a commit that holds no one, could be anyone's.
        for by in $(layout_get "$every" by | sort -u); do
            read -r _ trusted named line <<END
$(layout_trusted | awk -v by="$by" '$1 == by')
END
            if grep -qE -- "$line" "$view/$trusted" 2>/dev/null; then
                holds=yes
                [ -n "$(field "$record" "$named")" ] || unsigned_by="${unsigned_by:+$unsigned_by and }$trusted"
            fi
        done
        if [ -z "${holds-}" ]; then
            judged=yes && echo "verify: $about UNSIGNED: its commit holds no publisher's keys, so nothing says who made it:" \
                "anyone could have; verify --unsigned checks what it is made of" && exit 1
        fi
        if [ -n "$unsigned_by" ]; then
            judged=yes && echo "verify: $about UNSIGNED: its commit names the publisher's keys in $unsigned_by, and the release" \
                "holds no signature by them: anyone could have made it" && exit 1
        fi
        while read -r signature how signed where by; do
            trusted=$view/$(layout_trusted | awk -v by="$by" '$1 == by { print $2 }')
            named=$(field "$record" "$(layout_trusted | awk -v by="$by" '$1 == by { print $3 }')")
            checked=$dir/$signature file=$dir/$signed
            if [ "$where" = program ]; then
                checked=$tmp/program file=$tmp/program
                packer=$(layout_get "$files" packer name="$signed")
                if ! sh "packaging/formats/$packer/program" "$dir/$signed" >"$tmp/program" 2>/dev/null; then
                    echo "$signature: BAD: $signed holds no program" && bad=$((bad + 1)) && continue
                fi
            fi
            # shellcheck disable=SC2086 # the names are words
            if said=$(sh "packaging/signatures/$how/verify" "$checked" "$file" "$trusted" $named); then
                said=$(printf '%s\n' "$said" | shown | paste -s -d ';' - | sed 's/;/; /g')
                echo "$signature: good, by $said" && good=$((good + 1))
                case "|$who|" in *"|$said|"*) ;; *) who="${who:+$who|}$said" ;; esac
            else
                echo "$signature: BAD: $(printf '%s\n' "$said" | shown)" && bad=$((bad + 1))
            fi
        done <<END
$(printf '%s\n' "$signatures" | sed '/^$/d')
END
    fi
    # signed: what the verdict says of the signatures, when all are good
    if [ -n "$unsigned" ]; then signed='; unsigned: anyone could have made it'
    else signed=", $(plural "$good" signature) good, by $(echo "$who" | sed 's/|/, and /g')"; fi


    # Nothing is made again of a release that is known to be bad already.
    if [ -z "$made" ] && { [ -n "$differing" ] || [ "$bad" != 0 ]; }; then verdict "$differing" "; nothing was made again"; fi

}

# step_made: the release made again in a fresh root, as another user, into
# $job/out (or --keep DIR); with --made, the one that DIR holds
step_made() {
    if [ -n "$made" ]; then out=$made && return 0; fi
    # The mirrors, each suite of the record from those that serve it.
    checked=
    if [ -n "$snapshot" ]; then
        mkdir "$tmp/snapshots"
        mirrors=$(snapshots "$snapshot_url" "$dates" "$tmp/snapshots") || fail "$(echo "$mirrors" | tail -n 1)"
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
    archs=$(echo "$packages" | sed -n 's/^[^:=]*:\([^=]*\)=.*/,\1/p' | sort -u | tr -d '\n')

    # The job that the root runs, as another user, as the record's format has
    # it: the commit's own script and inputs, which fit its make-release.sh,
    # and the files that they read.
    job=$tmp/release
    mkdir "$job"
    # A bundle of the commit alone, which the root's clone checks out.
    git -C "$tmp/commit.git" bundle create "$job/src.bundle" HEAD refs/heads/release 2>/dev/null ||
        fail "the commit $commit cannot be bundled"
    # The commit's own script and inputs, as the record's format has them, and
    # the record's fields that its job holds.
    script=$(record_job "$format" | awk '$1 == "script" { print $2 }')
    cp "$view/$script" "$job/in-root.sh" || fail "the commit has no $script"
    for file in $(record_job "$format" | awk '$1 == "inputs" { $1 = ""; print }'); do
        # shellcheck disable=SC2086 # the pattern is the format's
        for each in "$view"/$file; do [ ! -f "$each" ] || cat "$each"; done
    done >"$job/inputs.txt"
    job_inputs "$job" "$record" || fail "writing the job's inputs into $job failed"
    record_job "$format" | while read -r what name file; do
        [ "$what" = field ] || continue
        within "$job" "$file" && mkdir -p "$job/$(dirname "$file")" && field "$record" "$name" >"$job/$file" || exit 1
    done || fail "writing the record's fields into $job failed"
    echo "$commit" >"$job/commit"
    for target in $targets; do echo "--target $target"; done >"$job/targets"
    # The signatures inside the files, and inside their programs, come from
    # those beside the record.
    mkdir "$job/signed"
    layout_get "$listed" file where='inside|program' | while read -r file; do cp "$dir/$file" "$job/signed/"; done
    # The packages of older releases that the repositories hold: the record's
    # packages that are not this release's own.
    own=$(layout_get "$files" name)
    printf '%s\n' "$sums" | cut -d' ' -f3 | grep -E '^(apt/pool/.*\.deb|rpm/[^/]*\.rpm)$' | while read -r file; do
        printf '%s\n' "$own" | grep -qxF "$file" || {
            within "$job/pool" "$file" && mkdir -p "$job/pool/${file%/*}" && cp "$dir/$file" "$job/pool/$file"
        } || exit 1
    done || fail "the older releases' packages cannot be put in the job"
    pool=
    [ ! -d "$job/pool" ] || pool='--pool /release/pool'
    options=
    [ -z "$signatures" ] || options='--unsigned --signatures /release/signed'
    echo "$options $pool" >"$job/options"
    echo builder >"$job/user"
    echo "$dates" >"$job/archive-dates"

    echo "verify: building $commit in a fresh Debian $suite root, with $(echo "$packages" | wc -l) packages"
    root_log=$tmp/log root_says=verify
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
        # The cause first, then where the whole log is kept.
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
            { grep '^release: \|^E: ' "$root_log" || tail -n 5 "$root_log"; } | tail -n 20 | shown >&2
        fi
        root_kept=$(mktemp --suffix=.log "${TMPDIR:-/tmp}/evens-$version-root.XXXXXX") && cp "$root_log" "$root_kept" ||
            root_kept="nowhere: it could not be kept"
        fail "making the release again failed, as the root's log, kept in $root_kept, says; nothing was compared"
    fi

    out=$job/out
    if [ -n "$keep" ]; then
        place "$keep" "$out" >"$tmp/placed" || fail "$(cat "$tmp/placed")"
        out=$keep
    fi
}

# step_compared: each file and the record, compared with the record, and
# the verdict
step_compared() {
    compare "$out"
    verdict "$differing
$(cat "$tmp/differing")" ''
}

for step in $(echo "$steps" | awk 'NF { print $1 }'); do "step_$step"; done
