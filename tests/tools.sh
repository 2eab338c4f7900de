#!/bin/sh
# Tests of the release tools' libraries that run in seconds, with no root, no
# network and no release: each AREA is a table of cases on the small
# fixtures in tests/tools/. Exits 1, saying which case failed.
# Usage: sh tests/tools.sh AREA SOURCE
#   AREA    record, layout, table, manifests, closure, fields, examples,
#           folders, roots, versions, openpgp, rpm or authenticode
#   SOURCE  the source root
set -eu
area=$1
cd "$2"
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/folders.sh
. tools/lib/roots.sh
fixtures=$PWD/tests/tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad() { echo "FAILED: $*" && failed=1; }

# The record's grammar: each fixture, a record of each format as a release
# made it, is sound, and each edit of the newest, as an attacker would write
# one, is refused with status 2, naming its field.
newest=$fixtures/record-$(layout_format).txt
record() {
    while IFS='|' read -r field edit; do
        sed "$edit" "$newest" >"$work/record"
        if cmp -s "$work/record" "$newest"; then bad "$edit changes nothing" && continue; fi
        status=0
        said=$(record_check "$work/record") || status=$?
        [ "$status" = 2 ] || bad "$edit: status $status, not 2"
        case $said in *" $field"*) ;; *) bad "$edit: '$said' names no $field" ;; esac
    done <<'END'
Version|s/^Version: .*/Version: ;id>\/x;\/e;#/
Version|s/^Version: .*/Version: $(id)/
Version|s/^Version: .*/Version: 1.0-1/
Commit|s/^Commit: .*/Commit: 1d1a1b24/
Source-Date-Epoch|s/^Source-Date-Epoch: .*/Source-Date-Epoch: 99999999999999999999/
Source-Date-Epoch|s/^Source-Date-Epoch: .*/Source-Date-Epoch: 4102444800/
Source-Date-Epoch|s/^Source-Date-Epoch: .*/Source-Date-Epoch: 1/
Build-Targets|s/^Build-Targets: .*/Build-Targets: linux none/
Signing-Keys|s/^Signing-Keys: .*/Signing-Keys: 05c4d815e45eb8cdb5902fd6c3ff87089805f1e1/
Release-URL|s/^Release-URL: .*/Release-URL: ftp:\/\/example.org\/evens/
Maintainer|s/^Maintainer: .*/Maintainer: %(id) <a@example.org>/
Publisher|s/^Publisher: .*/Publisher: a"b/
Package-Identifier|s/^Package-Identifier: .*/Package-Identifier: evens/
Authenticode-Certificate|s/^Authenticode-Certificate:.*/Authenticode-Certificate: 12/
Archive-Dates|/^Archive-Dates:/{n;s/.*/ trixie yesterday/;}
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ \/etc\/passwd/;}
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ apt\/..\/..\/x/;}
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ .hidden/;}
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ .publishing.1.1/;}
Checksums-Sha256|/ aur\/.SRCINFO$/s/.SRCINFO$/.SRCINFO2/
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ a b/;}
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ -rf/;}
Checksums-Sha256|/^Checksums-Sha256:/{n;n;s/ [^ ]*$/ SHA256SUMS/;}
Installed-Build-Depends|/^Installed-Build-Depends:/{n;s/.*/ apt;id (= 3.0.4),/;}
Installed-Build-Depends|/^Installed-Build-Depends:/{n;s/.*/ apt (= 3.0.4:1),/;}
Extra|3a Extra: field
Version|4a Version: 1.0.0
Maintainer|/^Maintainer:/d
Format|1s/ [0-9]*$/ 9/
Publisher|s/^Publisher: .*/Publisher: a\tb/
Archive-Dates|/^Archive-Dates:/{n;s/^ trixie / trixie\t/;}
Publisher|s/^Publisher: .*/Publisher: a\x00b/
Publisher|s/^Publisher: .*/Publisher: a\xc2\x85b/
Publisher|s/^Publisher: .*/Publisher: The \xe2\x80\xaeevil\xe2\x80\xac developers/
Maintainer|s/^Maintainer: .*/Maintainer: Caf\xe9 <a@example.org>/
Maintainer|s/^Maintainer: .*/Maintainer: Caf\xc3 <a@example.org>/
Checksums-Sha256|/^Checksums-Sha256:/{n;s/ [^ ]*$/ evens-9.9.9.build-record/;}
END
    # Every record of a format that these tools read, as a release made it.
    for fixture in "$fixtures"/record-*.txt; do
        said=$(record_check "$fixture") || bad "${fixture##*/} is refused: $said"
    done
    # tools/check-release.sh runs no check on a folder whose record is
    # refused, which it refuses with status 2, that holds no record, or that
    # holds a link, such as one to a file that never ends.
    mkdir "$work/release"
    while IFS='|' read -r edit want says; do
        rm -f "$work/release"/*
        case $edit in
        '') ;;
        link) cp "$newest" "$work/release/evens-1.0.0.build-record" &&
            ln -s /dev/zero "$work/release/$(layout_path archive "$(layout_files 1.0.0 '' linux)")" ;;
        *) sed "$edit" "$newest" >"$work/release/evens-1.0.0.build-record" ;;
        esac
        status=0
        sh tools/check-release.sh "$work/release" >"$work/out" 2>&1 || status=$?
        if [ "$status" != "$want" ] || ! grep -qF "$says" "$work/out" || grep -q '^==' "$work/out"; then
            bad "check-release, ${edit:-no record}: status $status, not $want saying '$says': $(cat "$work/out")"
        fi
    done <<'END'
s/^Version: .*/Version: $(id)/|2| Version
s/^Commit: .*/Commit: ..\/..\/x/|2| Commit
|1|holds no build record
link|1|is no file of a release
END
}

# The files and signatures of a release, for a few sets of targets: each
# fixture's first line names the version, what the release has (- for
# nothing) and the targets.
layout() {
    for fixture in "$fixtures"/layout-*.txt "$fixtures"/signatures-*.txt; do
        # shellcheck disable=SC2046 # the line is words
        set -- $(sed -n '1s/^# //p' "$fixture")
        version=$1 has=$2 && shift 2
        [ "$has" != - ] || has=''
        {
            sed -n 1p "$fixture"
            case $fixture in
            */layout-*) layout_files "$version" "$has" "$@" ;;
            *) layout_signatures "$version" "$has" "$@" ;;
            esac
        } | diff "$fixture" - || bad "the release of ${fixture##*/} is not as it was"
    done
    # Its lines read by the names of their columns: what each selection
    # picks of the fixture's, in order, joined by commas.
    files=$(sed 1d "$fixtures/layout-armv6-windows.txt")
    while IFS=';' read -r columns tests want; do
        # shellcheck disable=SC2086 # the tests are words
        got=$(layout_get "$files" "$columns" $tests | paste -s -d, -)
        [ "$got" = "$want" ] || bad "layout_get $columns $tests: '$got', not '$want'"
    done <<'END'
name;role=msi;evens-1.10-windows-x86_64.msi
target arch;role=deb;linux-armv6 armel,linux-armv6 armhf
name;role=rpm-index;rpm/repodata/repomd.xml
packer;role=deb role=zip;
name;role=archive|zip target=windows;evens-1.10-windows-x86_64.zip
role;list!=sums|record packer!=-;winget-version,winget-installer,winget-locale,scoop,install,aur-pkgbuild,aur-srcinfo,aur-source,aur-source-srcinfo
END
    if layout_get "$(sed 1,2d "$fixtures/layout-linux.txt")" name >/dev/null 2>"$work/err"; then
        bad "layout_get took lines that do not name their columns"
    fi
    grep -q "do not start with the names of their columns" "$work/err" || bad "layout_get did not say that the names are missing"
    for bad in "nme" "name rol=x" "name role"; do
        # shellcheck disable=SC2086 # the words are the arguments
        if layout_get "$files" $bad >/dev/null 2>"$work/err"; then bad "layout_get took $bad"; fi
        grep -q "have no column\|is no COLUMN=VALUE" "$work/err" || bad "layout_get $bad did not say what is wrong"
    done
    # A row whose packer is no folder of the formats', or whose folder lacks
    # what makes or checks its file, stops the release at once, naming the
    # row: each case sets a row's packer, and runs a command in the copy.
    while IFS='|' read -r role packer setup says; do
        copy
        role=$role packer=$packer awk '$1 == "file" && $2 == ENVIRON["role"] { $6 = ENVIRON["packer"] } { print }' \
            packaging/layout.txt >"$work/tree/packaging/layout.txt"
        line=$(grep -n "^file $role " "$work/tree/packaging/layout.txt" | cut -d: -f1)
        status=0
        (cd "$work/tree" && eval "$setup" && sh tools/release.sh --packages) >"$work/out" 2>"$work/err" || status=$?
        want="packaging/layout.txt: line $line, $role: its packer, $packer, $says"
        if [ "$status" != 1 ] || ! grep -qxF "$want" "$work/err" || [ -s "$work/out" ]; then
            bad "$role's packer $packer, after '$setup': status $status, not 1 saying '$want': $(cat "$work/err")"
        fi
        [ -z "$(find "$work" -name canary)" ] || bad "$role's packer $packer ran a command"
    done <<'END'
archive|tarr|:|has no folder packaging/formats/tarr
archive|../signatures/rpm|:|is no name of a folder of packaging/formats
aur-pkgbuild|$(touch${IFS}canary)|:|is no name of a folder of packaging/formats
archive|tar|rm packaging/formats/tar/check|has no check in packaging/formats/tar, which a file with a checksum of its own needs
oci|oci|rm packaging/formats/oci/make|has no pack or make in packaging/formats/oci to make the file
END
    # The root's packages for some targets: those of each of their files'
    # packing, and none of another's.
    while IFS=';' read -r names has lacks; do
        # shellcheck disable=SC2086 # the names are words
        packages=$(release_packages $names) || bad "release_packages $names failed"
        for package in $has; do
            echo "$packages" | grep -qxF "$package" || bad "the root for $names lacks $package"
        done
        for package in $lacks; do
            if echo "$packages" | grep -qxF "$package"; then bad "the root for $names has $package"; fi
        done
    done <<'END'
linux;rpm dpkg gzip musl-tools;wixl msitools faketime zip unzip
windows;wixl msitools faketime zip unzip osslsigncode;musl-tools
linux-armv6 windows;musl-dev:armel qemu-user wixl unzip;
END
    # No tool names a kind of signature or a signer: each is its folder and
    # its rows alone. Their names as words too, but for those that are also
    # a kind of file's (rpm) or a plain word (key).
    for folder in packaging/signatures/* packaging/signers/*; do
        [ -d "$folder" ] || continue
        name=${folder##*/}
        found=$({
            grep -rlF -- "${folder#packaging/}/" tools || :
            [ -d "packaging/formats/$name" ] || [ "$name" = key ] || grep -rliw -- "$name" tools || :
        } | sort -u | paste -s -d ' ' -)
        [ -z "$found" ] || bad "these tools name $folder: $found"
    done
}

# copy: the tools, the table and the packaging, copied into $work/tree for
# a case to change
copy() {
    rm -rf "$work/tree" && mkdir "$work/tree" && cp -r tools cmake packaging "$work/tree/"
}

# lacking: writes "WHO PACKAGE" for each package of the root that the
# suite's lists, as tests/tools/packages.txt keeps them, lack in the
# architecture that it names, or else in the root's own; WHO is the row of
# the table that names it, or tools, for the release's tools and those of
# the formats and kinds of signature
lacking() {
    {
        for name in $(targets); do
            target "$name" && for package in $target_packages; do echo "$name $package"; done
        done
        # shellcheck disable=SC2046 # the names are words
        release_packages $(targets) | sed 's/^/tools /'
    } | awk 'NR == FNR { if (FNR == 1) native = $3; else have[$1 " " $2] = 1; next }
        seen[$2]++ { next }
        { arch = split($2, part, ":") > 1 ? part[2] : native
          if (!((part[1] " " arch) in have || (part[1] " all") in have)) print }' "$fixtures/packages.txt" -
}

# stand_in RELEASE FILES NAME...: writes into RELEASE an archive for each
# Linux target NAME as FILES names it, as a release's holds its files, whose
# program writes the target's name
stand_in() {
    for name in $(shift 2 && echo "$@"); do
        archive=$(layout_get "$(cat "$2")" name role=archive target="$name")
        [ -n "$archive" ] || continue
        top=$work/stand-in/${archive%.tar.gz}
        mkdir -p "$top/bin" "$top/share/man/man1"
        printf '#!/bin/sh\necho %s\n' "$name" >"$top/bin/evens"
        chmod 755 "$top/bin/evens"
        for file in share/man/man1/evens.1 LICENSE THIRD-PARTY-NOTICES.txt; do echo "$file" >"$top/$file"; done
        tar -czf "$1/$archive" -C "$work/stand-in" "${archive%.tar.gz}"
    done
}

# The table of targets, as the root and the formats read it. Every package
# of the root is one that its suite has, by the suite's lists as
# tests/tools/packages.txt keeps them; a row or a tools file that names one
# that the suite lacks is named. Each column that a format writes into its
# files, as an attacker would write it, is refused by that format, which
# writes nothing and runs nothing. And with stand-ins for the archives of
# every target, the formats that read the table make their files, and the
# install script, run with each name that the table gives a processor
# (played by a uname of the test's), installs that target's program.
table() {
    read -r _ suite _ <"$fixtures/packages.txt"
    [ "$suite" = "$root_suite" ] || bad "tests/tools/packages.txt is of $suite, and the root of $root_suite: write it again"
    said=$(lacking)
    [ -z "$said" ] || bad "the suite lacks packages of the root: $said (for one that it has, sh tests/tools/packages.sh writes tests/tools/packages.txt again)"
    # Each case keeps the table's rows of some targets alone, and edits a file.
    while IFS='|' read -r kept file edit want; do
        copy
        kept=$kept awk 'BEGIN { split(ENVIRON["kept"], name, " "); for (i in name) kept[name[i]] = 1 }
            /^#/ || !NF || !header++ || $1 in kept' cmake/targets.txt >"$work/tree/cmake/targets.txt"
        sed "$edit" "$work/tree/$file" >"$work/edited" && cp "$work/edited" "$work/tree/$file"
        got=$(cd "$work/tree" && lacking | paste -s -d, -)
        [ "$got" = "$want" ] || bad "$file, $edit: the suite lacks '$got', not '$want'"
    done <<'END'
linux-aarch64 linux-i686 windows|cmake/targets.txt|s/ g++-aarch64-linux-gnu / g++-aarch64-linux-gun /; s/musl-dev:i386/musl-dev:i368/; /^windows /s/$/ wine-preloader64/|linux-aarch64 g++-aarch64-linux-gun,linux-i686 musl-dev:i368,windows wine-preloader64
linux|packaging/formats/tar/tools|s/ gzip:gzip$/ gzip:gzipp/|tools gzipp
END
    # A column of the linux row, as an attacker would write it: the
    # format's make fails, saying so, and leaves no file.
    while IFS='|' read -r column value format says made; do
        copy
        column=$column value=$value awk '!/^#/ && NF && !header++ { for (i = 1; i <= NF; i++) if ($i == ENVIRON["column"]) at = i }
            $1 == "linux" { $at = ENVIRON["value"] } { print }' cmake/targets.txt >"$work/tree/cmake/targets.txt"
        rm -rf "$work/release" && mkdir "$work/release"
        (cd "$work/tree" && layout_files 1.0.0 url linux) >"$work/files"
        stand_in "$work/release" "$work/files" linux
        status=0
        (cd "$work/tree" && sh "packaging/formats/$format/make" "$work/release" "$work/files" 1.0.0 commit 1797787257 \
            https://example.org/evens) >"$work/out" 2>&1 || status=$?
        if [ "$status" != 1 ] || ! grep -qF "$says" "$work/out"; then
            bad "$column '$value': $format's make exited $status, not 1 saying '$says': $(cat "$work/out")"
        fi
        [ ! -e "$work/release/$made" ] || bad "$column '$value': $format's make left $made"
        [ -z "$(find "$work" -name canary)" ] || bad "$column '$value' ran a command"
    done <<'END'
uname|x86_64)touch${IFS}canary;;(x|install|gives linux the names of uname -m|install.sh
uname|*|install|gives linux the names of uname -m|install.sh
uname|x86_64,,arm64|install|gives linux the names of uname -m|install.sh
uname|-|install|gives linux the names of uname -m|install.sh
pacman|x86_64;touch${IFS}canary|aur|gives linux the Arch Linux architectures|aur/PKGBUILD
pacman|$(touch${IFS}canary)|aur|gives linux the Arch Linux architectures|aur/PKGBUILD
oci|linux|oci|is no OS/ARCHITECTURE|evens-1.0.0-oci.tar
oci|-|oci|names no container platform (oci) of the target linux|evens-1.0.0-oci.tar
END
    # Every target, with stand-ins for its archives.
    rm -rf "$work/release" && mkdir "$work/release"
    # shellcheck disable=SC2046 # the names are words
    layout_files 1.0.0 url $(targets) >"$work/files"
    # shellcheck disable=SC2046 # the names are words
    stand_in "$work/release" "$work/files" $(targets)
    for format in install aur oci; do
        sh "packaging/formats/$format/make" "$work/release" "$work/files" 1.0.0 commit 1797787257 \
            "file://$work/release" >"$work/out" 2>&1 || bad "$format's make failed: $(cat "$work/out")"
    done
    mkdir "$work/played"
    # shellcheck disable=SC2016 # the script's own expressions
    printf '%s\n' '#!/bin/sh' 'case $1 in -s) echo Linux ;; -m) echo "$UNAME_M" ;; *) exec /bin/uname "$@" ;; esac' \
        >"$work/played/uname"
    chmod 755 "$work/played/uname"
    # The curl that configure found, with which the script downloads.
    ln -s "${EVENS_TOOL_curl:-$(command -v curl)}" "$work/played/curl"
    for name in $(targets); do
        target "$name"
        # shellcheck disable=SC2154 # target sets it
        for machine in $(echo "$target_uname" | tr , ' '); do
            bin=$work/machines/$machine/bin
            PATH=$work/played:$PATH UNAME_M=$machine timeout 20 sh "$work/release/install.sh" --dir "$bin" >"$work/out" 2>&1 ||
                { bad "install.sh for $machine failed: $(cat "$work/out")" && continue; }
            [ "$("$bin/evens")" = "$name" ] || bad "install.sh for $machine installed $("$bin/evens"), not $name"
        done
    done
}

# The winget manifest's publisher and identifier, as an attacker would
# write them: each is the one value of its field in single quotes, whatever
# it holds, in the file that the identifier names; or refused with nothing
# written: an identifier that winget-pkgs would not take, a value that holds
# a line break or another control character, and an address that is not
# https. msiinfo is played by a script that gives a product and an upgrade
# code.
manifests() {
    mkdir "$work/bin" "$work/release"
    printf '%s\n' '#!/bin/sh' "printf 'Property\\tValue\\r\\nProductCode\\t{0A1B2C3D-0000-0000-0000-000000000000}\\r\\n'" \
        "printf 'UpgradeCode\\t{0A1B2C3D-1111-0000-0000-000000000000}\\r\\n'" >"$work/bin/msiinfo"
    chmod +x "$work/bin/msiinfo"
    while IFS='|' read -r publisher identifier want; do
        publisher=$(printf '%b_' "$publisher") identifier=$(printf '%b_' "$identifier")
        publisher=${publisher%_} identifier=${identifier%_}
        url=https://example.org/evens
        case $want in http*) url=$want && want=refused ;; esac
        # FILES names the identifier where the layout's names can hold it.
        case $identifier in *[!A-Za-z0-9_+.-]*) id=Example.evens ;; *) id=$identifier ;; esac
        layout_files 1.10 "url,https,id=$id" windows >"$work/files"
        for role in msi zip; do echo "$role" >"$work/release/$(layout_path "$role" "$(cat "$work/files")")"; done
        locale=$work/release/$(layout_path winget-locale "$(cat "$work/files")")
        rm -rf "$work/release/winget"
        status=0
        PATH=$work/bin:$PATH EVENS_PUBLISHER=$publisher EVENS_PACKAGE_ID=$identifier sh packaging/formats/winget/make \
            "$work/release" "$work/files" 1.10 commit 1797787257 "$url" >"$work/out" 2>&1 || status=$?
        if [ "$want" = refused ]; then
            { [ "$status" = 1 ] && grep -q "control character\|no identifier that winget-pkgs takes\|https addresses only\|200 characters" "$work/out"; } ||
                bad "'$publisher' '$identifier' $url: status $status, not refused"
            [ ! -e "$work/release/winget" ] || bad "'$publisher' '$identifier' left winget/"
            continue
        fi
        [ "$status" = 0 ] || { cat "$work/out" && bad "'$publisher' '$identifier': status $status" && continue; }
        got=$(grep -c '' "$locale")/$(sed -n 's/^PackageIdentifier: //p; s/^Publisher: //p' "$locale" | paste -s -d '|' -)
        [ "$got" = "13/$want" ] || bad "'$publisher' '$identifier': $got, not 13/$want"
        for file in "$(dirname "$locale")"/*; do
            grep -q -x -F "PackageIdentifier: ${want%%|*}" "$file" || bad "'$identifier' is not the identifier of ${file##*/}"
        done
    done <<'END'
The evens developers|Example.evens|'Example.evens'|'The evens developers'
O'Brien|Ex_ample.e+v-ens|'Ex_ample.e+v-ens'|'O''Brien'
'|A.b|'A.b'|''''
A: B # c|a.b|'a.b'|'A: B # c'
- [x], {y}: &z *w !t|x.y|'x.y'|'- [x], {y}: &z *w !t'
$(id) `id` \\n|1.10|'1.10'|'$(id) `id` \n'
  spaces  |x.y|'x.y'|'  spaces  '
Example|Ex'ample.evens|refused
Example|a: b.c|refused
Example|evens|refused
Example|-a.b|refused
Example|a.b.c.d.e.f.g.h.i|refused
Example|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.b|refused
Example|../../x.y|refused
Example|aaaaaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbbbbbbbb.cccccccccccccccccccccccccc.dddddddddddddddddddddddddd.eeeeeeeeeeeeeeeeeeeeeeeeee.ffffffffffffffffffffffffff.gggggggggggggggggggggggggg.hhhhhhhhhhhhhhhhhhhhhhhhhh|refused
Evil\nPackageIdentifier: Evil.evens|Example.evens|refused
Example|Evil.evens\nManifestType: installer|refused
tab\there|Example.evens|refused
cr\r|Example.evens|refused
Example|Example.evens|http://example.org/evens
END
}

# The packages that a record names: the roots, what they depend on, and the
# essential ones, but nothing else.
closure() {
    awk -v native=amd64 -v roots="app musl-dev:arm64" -f tools/lib/closure.awk "$fixtures/dpkg-query.txt" |
        sort | diff "$fixtures/closure.txt" - || bad "the closure is not as it was"
    if awk -v native=amd64 -v roots="absent" -f tools/lib/closure.awk "$fixtures/dpkg-query.txt" 2>"$work/err"; then
        bad "a root that is not installed was taken"
    fi
    grep -q "needs absent, which is not installed" "$work/err" || bad "a root that is not installed was not named"
}

# Fields: a value on its line, one of lines, and a comment passed over.
fields() {
    printf '%s\n' "# Name: a comment" "Name: value" "Lines:" " one" " two" "Empty:" "Next: last" >"$work/fields"
    while IFS='|' read -r name want; do
        [ "$(field "$work/fields" "$name" | paste -s -d '|' -)" = "$want" ] || bad "field $name is not '$want'"
    done <<'END'
Name|value
Lines|one|two
Empty|
Next|last
Nam|
END
}

# The placeholders that a release to be published refuses: the project's
# own example values, and addresses at the hosts of RFC 2606 however they
# are written; not a publisher's own values in packaging/package.txt, with
# or without the same ones in the environment. Each case changes one value
# of a publisher's own package.txt and changelog (- for none, examples for
# the project's examples, as its files come), and names the placeholders
# that it leaves.
examples() {
    . tools/lib/placeholders.sh
    own=$work/examples
    mkdir -p "$own/packaging"
    url=https://barworks.internal/evens
    while IFS='|' read -r name value want; do
        value=$(printf '%b_' "$value") && value=${value%_}
        # A publisher's own values, or, as the project's files come (which a
        # publisher's source release no longer holds), its examples.
        set -- "Publisher Barworks Ltd" "Package-Identifier Barworks.evens" \
            "Maintainer Bar Baz <bar@barworks.internal>" "Homepage $url" "Registry registry.barworks.internal/evens" \
            "Bar Baz <bar@barworks.internal>"
        [ "$name" != examples ] || set -- "Publisher The evens developers" "Package-Identifier Example.evens" \
            "Maintainer The evens developers <evens@example.org>" "Homepage https://example.org/evens" \
            "Registry registry.example.org/evens" "The evens developers <evens@example.org>"
        for field in "$1" "$2" "$3" "$4" "$5"; do
            echo "${field%% *}: ${field#* }"
        done >"$own/packaging/package.txt"
        printf '%s\n\n' "evens (1.0.0) stable; urgency=medium" "  * Release 1.0.0." \
            " -- $6  Sun, 20 Dec 2026 12:00:00 +0000" >"$own/packaging/changelog"
        case $name in
        [A-Z]*[a-z]*)
            name=$name value=$value awk 'index($0, ENVIRON["name"] ":") == 1 { $0 = ENVIRON["name"] ": " ENVIRON["value"] } { print }' \
                "$own/packaging/package.txt" >"$own/package.txt" && mv "$own/package.txt" "$own/packaging/package.txt"
            ;;
        changelog)
            value=$value awk '/^ -- / { $0 = " -- " ENVIRON["value"] "  Sun, 20 Dec 2026 12:00:00 +0000" } { print }' \
                "$own/packaging/changelog" >"$own/changelog" && mv "$own/changelog" "$own/packaging/changelog"
            ;;
        esac
        for to in "$url" ''; do
            status=0
            said=$(cd "$own" && case $name in EVENS_*) export "$name=$value" ;; esac && placeholders "$to") || status=$?
            if [ -n "$to" ]; then
                got=$(printf '%s\n' "$said" | sed -n "s/^  \([^,]*\), '.*/\1/p" | paste -s -d, -)
                [ "$status" = "$([ "$want" = - ] && echo 0 || echo 1)" ] || bad "$name $value: status $status"
            else
                got=$(printf '%s\n' "$said" | sed -n 's/^EVENS_RELEASE_URL is not set: the release keeps the placeholders of //p' |
                    sed 's/, /,/g')
                [ "$status" = 0 ] || bad "$name $value, with no address: status $status"
            fi
            [ "${got:--}" = "$want" ] || bad "$name '$value'${to:+, at $to}: the placeholders are '$got', not '$want': $said"
        done
        [ ! -e "$own/canary" ] || bad "$name '$value' ran a command"
    done <<'END'
-||-
examples||the publisher,the package identifier,the maintainer,the homepage,the registry,the maintainer of the changelog's top entry
Publisher|The evens developers|the publisher
EVENS_PUBLISHER|The evens developers|the publisher
EVENS_PUBLISHER|Barworks Ltd|-
EVENS_PUBLISHER|$(touch canary) `touch canary` \\c|-
Package-Identifier|Example.evens|the package identifier
EVENS_PACKAGE_ID|EXAMPLE.Evens|the package identifier
EVENS_PACKAGE_ID|Barworks.example|-
Maintainer|The evens developers <evens@example.org>|the maintainer
Maintainer|The evens developers <evens@barworks.internal>|the maintainer
Maintainer|Bar <bar@mail.Example.NET.>|the maintainer
Maintainer|Bar <bar@example.org> trailing|the maintainer
Maintainer|Bar <bar@notexample.org>|-
Maintainer|Bar <bar@example.org.barworks.internal>|-
EVENS_MAINTAINER|Bar <bar@EXAMPLE.COM>|the maintainer
EVENS_MAINTAINER|x, 'y': z <a@test>|the maintainer
EVENS_MAINTAINER|Bar Baz <bar@barworks.internal>|-
Homepage|https://user:pw@WWW.Example.org:8080/evens|the homepage
Homepage|HTTP://evens.test./|the homepage
Homepage|https://example.org\\@barworks.internal/|the homepage
Homepage|https://evens@example.org/|the homepage
Homepage|https://example.org@barworks.internal/|-
Homepage|https://localhost|the homepage
Homepage|https://barworks.internal/example.org|-
Registry|registry.example.org/evens|the registry
Registry|Registry.EXAMPLE.com.:5000/evens|the registry
Registry|localhost:5000/evens|the registry
Registry||the registry
Registry|barworks.internal/example.org|-
Registry|$(touch canary)/`touch canary`|-
changelog|The evens developers <evens@example.org>|the maintainer of the changelog's top entry
changelog|CI <ci@example.org>|the maintainer of the changelog's top entry
changelog|Bar <bar@barworks.internal>|-
END
}

# The folders that a release may replace, and those refused.
folders() {
    source=$PWD
    cp "$newest" "$work/evens-1.0.0.build-record"
    mkdir -p "$work/release/apt/dists/stable/main/binary-amd64" "$work/git"
    cp "$newest" "$work/release/evens-1.0.0.build-record"
    for file in SHA256SUMS SHA256SUMS.asc apt/dists/stable/Release apt/dists/stable/main/binary-amd64/Packages; do
        : >"$work/release/$file"
    done
    git init -q "$work/git"
    while IFS='|' read -r want dir setup; do
        rm -rf "$work/case" && cp -r "$work/release" "$work/case"
        (cd "$work/case" && eval "$setup")
        dir=$(echo "$dir" | sed "s|CASE|$work/case|; s|SOURCE|$source|; s|GIT|$work/git|")
        said=$(replaceable "$dir") && got=yes || got=no
        [ "$got" = "$want" ] || bad "replaceable $dir, after '$setup': $got, not $want: $said"
    done <<'END'
yes|CASE|:
yes|CASE/new|:
yes|CASE|rm -r ./*
no|CASE|echo mine >notes.txt
no|CASE|mkdir empty
no|CASE|mkdir apt/mine
no|CASE|rm evens-1.0.0.build-record
no|CASE|sed -i 's/^Version: .*/Version: $(id)/' evens-1.0.0.build-record
no|CASE|: >.evens-published
no|CASE/SHA256SUMS|:
no|SOURCE|:
no|SOURCE/tools|:
no|GIT/.git|:
no|GIT/.git/new|:
END
    # In a condition, where set -e does not reach into it.
    echo mine >"$work/release/notes.txt"
    if replaceable "$work/release" >/dev/null; then bad "replaceable took a folder that holds a file that its release does not, in a condition"; fi
    mkdir "$work/from" "$work/to"
    echo "the new release" >"$work/from/file"
    place "$work/to" "$work/from" >/dev/null || bad "place did not put the release in an empty folder"
    [ "$(cat "$work/to/file")" = "the new release" ] || bad "place did not put the release in place"
    [ -z "$placing" ] || bad "place left $placing named"
    within "$work" "a/b" || bad "within refused a/b"
    ln -s / "$work/out"
    if within "$work" "out/etc" 2>/dev/null; then bad "within took a link out of its folder"; fi
}

# The roots that a cache keeps: the newest, made or used, up to the limit;
# none of another name.
roots() {
    mkdir "$work/cache"
    for n in 1 2 3 4; do
        : >"$work/cache/root-$n.tar" && touch -d "@$((1797787257 + n))" "$work/cache/root-$n.tar"
    done
    : >"$work/cache/notes.txt"
    touch "$work/cache/root-1.tar"
    kept() { (cd "$work/cache" && echo *); }
    roots_kept "$work/cache"
    [ "$(kept)" = "notes.txt root-1.tar root-3.tar root-4.tar" ] || bad "the cache kept $(kept), not the three newest roots"
    roots_limit=1 roots_kept "$work/cache"
    [ "$(kept)" = "notes.txt root-1.tar" ] || bad "the cache did not keep the newest root alone"
    if roots_limit=none roots_kept "$work/cache" 2>/dev/null; then bad "a limit that is no number was taken"; fi
}

# Versions as dpkg and rpm order them (-1, 0, 1), and whether one is older
# than the other for both: a table of pairs; then rpm's order as rpm itself
# gives it, for pairs made up, and pairs that differ only in how they are
# written.
versions() {
    . tools/lib/versions.sh
    while IFS='|' read -r a b want; do
        got="$(dpkg_order "$a" "$b") $(rpm_order "$a" "$b") $(if version_older "$a" "$b"; then echo older; else echo no; fi)"
        [ "$got" = "$want" ] || bad "$a and $b: $got, not $want"
    done <<'END'
1.0.0|1.0.00|0 0 no
1.0.0|1.0.0+|-1 0 no
1.0+1|1.0.1|-1 0 no
1.a|1a|1 0 no
1.1|1.10|-1 -1 older
1.10|1.9|1 1 no
9|10|-1 -1 older
1.0~rc1|1.0|-1 -1 older
1.0|1.0.1|-1 -1 older
1.0a|1.0.|-1 1 no
2|1.9|1 1 no
END
    LC_ALL=C awk 'function word(n, w) { while (n-- > 0) w = w part[1 + int(rand() * 12)]; return w }
        BEGIN {
            srand(1); split("0 1 9 00 10 a z Z . + ~ ^", part, " ")
            for (i = 0; i < 500; i++) {
                a = word(1 + int(rand() * 5)); b = a
                if (i % 2) b = word(1 + int(rand() * 5))
                else { gsub(/\./, "+", b); sub(/^/, "0", b); b = b "." }
                print a, b
            }
        }' >"$work/pairs"
    # shellcheck disable=SC2016 # the text is rpm's Lua; the area rpm is a function
    command rpm --eval '%{lua: for line in io.lines() do local a, b = line:match("^(%S+) (%S+)$"); io.write(rpm.vercmp(a, b), "\n") end}' \
        <"$work/pairs" | sed '/^$/d' >"$work/rpm" || { bad "rpm cannot compare the versions" && return; }
    while read -r a b; do rpm_order "$a" "$b"; done <"$work/pairs" >"$work/ours"
    paste -d' ' "$work/pairs" "$work/rpm" "$work/ours" |
        awk '$3 != $4 { print "rpm orders " $1 " and " $2 " as " $3 ", rpm_order as " $4 }' >"$work/differ"
    [ ! -s "$work/differ" ] || bad "$(head -n 5 "$work/differ")"
}

# changed FILE AT: FILE with its byte AT changed to another: x, or y where it
# is x
changed() {
    byte=$(dd if="$1" bs=1 skip="$2" count=1 2>/dev/null)
    [ "$byte" = x ] && byte=y || byte=x
    printf '%s' "$byte" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# keys: two throwaway RSA keys, $key and $other, in a GnuPG home of the
# test's, and the keyring of their public parts
keys() {
    # rpmsign runs the gpg that its macros name: Debian 12's names gpg2.
    export GNUPGHOME="$work/gnupg" HOME="$work"
    echo "%__gpg $(command -v gpg)" >"$work/.rpmmacros"
    mkdir -m 700 "$GNUPGHOME"
    for name in test other; do
        gpg --batch --passphrase '' --quick-gen-key "$name <$name@example.org>" rsa2048 sign 1d 2>/dev/null
    done
    key=$(gpg --with-colons --list-keys test@example.org 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
    other=$(gpg --with-colons --list-keys other@example.org 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
    gpg --armor --export "$key" "$other" >"$work/keys.asc"
}

# fails WHAT KIND VERIFY-ARGUMENT...: the kind's verify of them fails, saying why
fails() {
    what=$1 how=$2
    shift 2
    if said=$(sh "packaging/signatures/$how/verify" "$@"); then bad "$how: $what passed"
    elif [ -z "$said" ]; then bad "$how: $what failed, saying nothing"; fi
}

# OpenPGP's signatures, detached and clear: good by both keys; not by a key
# that did not sign, nor of a file with a byte changed.
openpgp() {
    keys
    printf '%s\n' "a text" "of two lines" >"$work/text"
    for how in detached clear; do
        sh "packaging/signatures/$how/sign" "$work/text" "$work/$how.asc" "$key" "$other" || bad "$how: signing failed"
        said=$(sh "packaging/signatures/$how/verify" "$work/$how.asc" "$work/text" "$work/keys.asc" "$key" "$other") ||
            bad "$how: the signature is not good: $said"
        [ "$said" = "test <test@example.org> ($key)
other <other@example.org> ($other)" ] || bad "$how: verify did not say who signed: '$said'"
        sh "packaging/signatures/$how/sign" "$work/text" "$work/$how.asc" "$key" || bad "$how: signing again failed"
        fails "a signature without a key" "$how" "$work/$how.asc" "$work/text" "$work/keys.asc" "$key" "$other"
        if sh "packaging/signatures/$how/sign" "$work/text" "$work/none.asc" 0000 2>/dev/null; then
            bad "$how: signing with no such key passed"
        fi
        [ ! -e "$work/none.asc" ] || bad "$how: a failed signing left a signature"
        cp "$work/text" "$work/changed"
        changed "$work/changed" 3
        fails "a changed file" "$how" "$work/$how.asc" "$work/changed" "$work/keys.asc" "$key"
    done
    gpgconf --kill gpg-agent 2>/dev/null || :
}

# An RPM package's signature, put into the same package unsigned, and
# checked against its header; not by a key that did not sign, nor with one
# byte of its payload changed; a put from a file that is no package leaves
# the package as it was.
rpm() {
    keys
    mkdir -p "$work/top"
    printf '%s\n' "Name: tiny" "Version: 1" "Release: 1" "Summary: a test" "License: MIT" "BuildArch: noarch" \
        "%description" "A test." "%install" "mkdir -p %{buildroot}/usr/share/tiny" \
        "echo tiny >%{buildroot}/usr/share/tiny/file" "%files" "/usr/share/tiny/file" >"$work/tiny.in"
    SOURCE_DATE_EPOCH=1797787257 rpmbuild -bb --quiet --define "_topdir $work/top" --define "_rpmdir $work" \
        --define "_build_name_fmt tiny.rpm" --define "use_source_date_epoch_as_buildtime 1" "$work/tiny.in" \
        >"$work/rpmbuild.log" 2>&1 || { cat "$work/rpmbuild.log" && bad "rpmbuild failed" && return; }
    cp "$work/tiny.rpm" "$work/signed.rpm"
    if sh packaging/signatures/rpm/sign "$work/signed.rpm" "$work/signed.rpm" 0000 2>/dev/null; then
        bad "signing with no such key passed"
    fi
    cmp -s "$work/tiny.rpm" "$work/signed.rpm" || bad "a failed signing changed the package"
    sh packaging/signatures/rpm/sign "$work/signed.rpm" "$work/signed.rpm" "$key" 2>"$work/sign.log" ||
        { cat "$work/sign.log" && bad "signing failed" && return; }
    echo "no package" >"$work/none"
    cp "$work/tiny.rpm" "$work/unsigned.rpm"
    if sh packaging/signatures/rpm/put "$work/none" "$work/tiny.rpm" 2>/dev/null; then bad "a put from no package passed"; fi
    cmp -s "$work/tiny.rpm" "$work/unsigned.rpm" || bad "a failed put changed the package"
    sh packaging/signatures/rpm/put "$work/signed.rpm" "$work/tiny.rpm" || bad "the put failed"
    cmp -s "$work/signed.rpm" "$work/tiny.rpm" || bad "the package with the signature put in is not the signed one"
    said=$(sh packaging/signatures/rpm/verify "$work/tiny.rpm" "$work/tiny.rpm" "$work/keys.asc" "$key") ||
        bad "the signature put in is not good: $said"
    fails "another key" rpm "$work/tiny.rpm" "$work/tiny.rpm" "$work/keys.asc" "$other"
    changed "$work/tiny.rpm" $(($(wc -c <"$work/tiny.rpm") - 20))
    fails "a changed payload" rpm "$work/tiny.rpm" "$work/tiny.rpm" "$work/keys.asc" "$key"
    gpgconf --kill gpg-agent 2>/dev/null || :
}

# An Authenticode signature, by a throwaway key and its certificate, of a
# program of one instruction, put into the same program unsigned: good by
# that certificate, not by another, nor with a byte of the program changed.
authenticode() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
        -subj "/CN=test" -addext extendedKeyUsage=codeSigning 2>/dev/null || { bad "no certificate was made" && return; }
    fingerprint=$(openssl x509 -in "$work/cert.pem" -outform DER | sha256sum | cut -d' ' -f1)
    python3 -c 'import struct, sys
dos = b"MZ" + bytes(58) + struct.pack("<I", 64)
coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x22)
optional = struct.pack("<HBBIIIIIQII", 0x20B, 0, 0, 0x200, 0, 0, 0x1000, 0x1000, 0x140000000, 0x1000, 0x200)
optional += struct.pack("<6HIIIIHH4QII", 6, 0, 0, 0, 6, 0, 0, 0x2000, 0x200, 0, 3, 0x8160,
    0x100000, 0x1000, 0x100000, 0x1000, 0, 16) + bytes(128)
section = b".text\0\0\0" + struct.pack("<IIIIIIHHI", 16, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
headers = dos + b"PE\0\0" + coff + optional + section
sys.stdout.buffer.write(headers + bytes(0x200 - len(headers)) + b"\xc3" + bytes(0x1ff))' >"$work/tiny.exe"
    cp "$work/tiny.exe" "$work/signed.exe"
    export EVENS_AUTHENTICODE_CERT="$work/cert.pem" EVENS_AUTHENTICODE_KEY="$work/key.pem"
    said=$(sh packaging/signers/authenticode/ready) || bad "the key is not usable: $said"
    sh packaging/signatures/authenticode/sign "$work/signed.exe" "$work/signed.exe" >"$work/sign.log" 2>&1 ||
        { cat "$work/sign.log" && bad "signing failed" && return; }
    cp "$work/tiny.exe" "$work/unsigned.exe"
    if sh packaging/signatures/authenticode/put "$work/unsigned.exe" "$work/tiny.exe" 2>/dev/null; then
        bad "a put from an unsigned program passed"
    fi
    cmp -s "$work/tiny.exe" "$work/unsigned.exe" || bad "a failed put changed the program"
    sh packaging/signatures/authenticode/put "$work/signed.exe" "$work/tiny.exe" 2>"$work/put.log" ||
        { cat "$work/put.log" && bad "the put failed"; }
    cmp -s "$work/signed.exe" "$work/tiny.exe" || bad "the program with the signature put in is not the signed one"
    other=$(echo "$fingerprint" | tr 0-9a-f 1-9a-f0)
    printf '%s\n' "# the publisher's certificates" "$fingerprint" "$other" >"$work/certificates"
    said=$(sh packaging/signatures/authenticode/verify "$work/tiny.exe" "$work/tiny.exe" "$work/certificates" "$fingerprint") ||
        bad "the signature put in is not good: $said"
    [ "$said" = "CN=test (certificate $fingerprint)" ] || bad "verify did not say who signed: '$said'"
    fails "another certificate" authenticode "$work/tiny.exe" "$work/tiny.exe" "$work/certificates" "$other"
    printf '%s\n' "$other" >"$work/others"
    fails "a certificate that is not listed" authenticode "$work/tiny.exe" "$work/tiny.exe" "$work/others" "$fingerprint"
    fails "no signature" authenticode "$work/unsigned.exe" "$work/unsigned.exe" "$work/certificates" "$fingerprint"
    changed "$work/tiny.exe" 512
    fails "a changed program" authenticode "$work/tiny.exe" "$work/tiny.exe" "$work/certificates" "$fingerprint"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.pem" -out "$work/other-cert.pem" -days 1 \
        -subj "/CN=other" 2>/dev/null
    export EVENS_AUTHENTICODE_KEY="$work/other.pem"
    if sh packaging/signers/authenticode/ready >/dev/null; then bad "a key that is not the certificate's is usable"; fi
}

"$area"
[ "$failed" = 0 ] && echo "$area: every case holds"
