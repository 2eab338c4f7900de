# shellcheck shell=sh
# The reader of packaging/layout.txt, which says what a release holds.
# Sourced, from the source root, after tools/lib/targets.sh and fields.sh:
#   layout_files VERSION HAS TARGET...
#       writes a line for each file of a release of VERSION made of the
#       TARGETs, where HAS names what it has besides, joined by commas: the
#       signers (the layout's trust rows) that sign it, url, https for an
#       https address, and id=IDENTIFIER, winget's identifier, which names
#       winget's files, packaging/package.txt's where HAS names none; deb
#       and rpm are added for the targets that have them, and each target's
#       system;
#       after a first line "# COLUMN...", which names its columns:
#         role target arch list packer name
#       role, list, packer and name are the layout's; target and arch are
#       those that the file is made for, - for the release's own. Fails,
#       naming the row, where a packer is not a folder of packaging/formats
#       that makes its file and, for a file with a checksum of its own,
#       checks it (layout_packers)
#   layout_get LINES COLUMNS [COLUMN=VALUE...]
#       writes the COLUMNS, joined by spaces, of each of LINES, as
#       layout_files or layout_signatures wrote them, whose first line
#       names their columns, where every COLUMN is VALUE, or one of VALUEs
#       joined by |; COLUMN!=VALUE where it is none of them. The one reader
#       of those lines: no other takes their columns by place
#   layout_signatures VERSION HAS TARGET...
#       writes a line for each signature of such a release, if it is
#       signed, after a first line "# file how signed where by": its path
#       (with VERSION filled in),
#       how it is made and checked (packaging/signatures/HOW/), the path of
#       what it signs, whether it is inside that file, inside the program
#       that the file holds, or beside it (inside, program, beside), and
#       whose keys make it, a signer of HAS
#   layout_fields
#       writes "NAME FORM TYPE VALUE" for each field of the build record
#   layout_trusted
#       writes "BY FILE FIELD LINE" for those whose keys make the signatures
#       BY (layout_signatures' by): the commit's FILE that holds them, a
#       LINE of it for each, and the record's FIELD that names those that
#       made a release's
#   layout_path ROLE FILES
#       writes the name of ROLE's file among FILES, lines that layout_files
#       wrote; of the first, where there are several
#   layout_has RECORD
#       writes what the release of the build record RECORD has, as HAS
#   layout_pattern ROLE
#       writes the name of the file ROLE, with a * for each field in it
#   layout_fixed
#       writes the names of the files that have no field in them, the same
#       in every release
#   record_check RECORD
#       writes why the build record RECORD does not fit the grammar of its
#       fields in the format that its first line names (tools/lib/record.awk),
#       a line for each line that does not, and fails with status 2; or
#       writes nothing
#   inputs_check
#       the same for lines "Field: value" on standard input, of some of
#       the fields of the newest format only
#   record_formats
#       writes the numbers of the formats of records that these tools read,
#       oldest first, joined by spaces: the layout's, which releases are
#       made in, and each older one, which packaging/records/N.txt keeps
#       as it was
#   record_fields FORMAT
#       writes "NAME FORM TYPE" for each field of the records of FORMAT, in
#       order; fails for a format that these tools do not read
#   record_job FORMAT
#       writes "WHAT VALUE..." for each row of the job that a release of
#       FORMAT runs in its root (the layout's job rows)
# The names of createrepo_c's files hold a *, which stands for the
# checksum that names them.
layout_columns='role target arch list packer name'
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_*
layout_files() {
    layout_packers || return 1
    echo "# $layout_columns"
    _version=$1 _has=,$2,
    shift 2
    _release=$(field packaging/package.txt Release) || return 1
    _identifier=$(printf '%s\n' "$_has" | tr , '\n' | sed -n 's/^id=//p' | tail -n 1)
    [ -n "$_identifier" ] || _identifier=$(field packaging/package.txt Package-Identifier) || return 1
    # winget-pkgs' folders of it: its first letter in lower case, then each part.
    _folders=$(printf '%s\n' "$_identifier" | cut -c1 | tr '[:upper:]' '[:lower:]')/$(printf '%s\n' "$_identifier" | tr . /)
    for _name; do
        target "$_name" || return 1
        [ -z "$target_deb" ] || _has=$_has,deb,
        [ -z "$target_rpm" ] || _has=$_has,rpm,
        _has=$_has,$target_system,
    done
    _rows=$(awk '$1 == "file" { print $2, $3, $4, $5, $6, $7 }' packaging/layout.txt) || return 1
    printf '%s\n' "$_rows" |
        while read -r _role _each _needs _list _packer _file; do
            _missing=
            for _need in $(echo "$_needs" | tr , ' '); do
                case $_need,$_has in -,* | "$_need",*",$_need,"*) ;; *) _missing=yes ;; esac
            done
            [ -z "$_missing" ] || continue
            if [ "$_each" = once ]; then
                _named=$(layout_fill "$_file" VERSION "$_version" RELEASE "$_release") || return 1
                echo "$_role - - $_list $_packer $_named"
                continue
            fi
            for _name; do
                target "$_name" || return 1
                case $_each in
                "$target_system") _archs=- ;;
                deb) _archs=$(echo "$target_deb" | tr , ' ') ;;
                rpm) _archs=$(echo "$target_rpm" | tr , ' ') ;;
                *) _archs= ;;
                esac
                for _arch in $_archs; do
                    _named=$(layout_fill "$_file" VERSION "$_version" RELEASE "$_release" \
                        SYSTEM "$(echo "$target_system" | tr '[:upper:]' '[:lower:]')" PROCESSOR "$target_processor" \
                        DEB "$_arch" RPM "$_arch" IDENTIFIER "$_identifier" FOLDERS "$_folders") || return 1
                    echo "$_role $_name $_arch $_list $_packer $_named"
                done
            done
        done
}

# layout_packers: fails, naming the row of each file of the layout and
# saying why, unless its packer is - or a folder of packaging/formats, of a
# name of a-z, 0-9 and -, that makes it (pack or make) and, where the file
# has a checksum of its own, checks it (check)
layout_packers() {
    _said=$(awk '$1 == "file" { print FNR, $2, $5, $6 }' packaging/layout.txt | while read -r _line _role _list _packer; do
        _format=packaging/formats/$_packer _row="packaging/layout.txt: line $_line, $_role: its packer, $_packer,"
        case $_packer in
        -) ;;
        *[!a-z0-9-]* | -*) echo "$_row is no name of a folder of packaging/formats" ;;
        *)
            if [ ! -d "$_format" ]; then
                echo "$_row has no folder $_format"
            elif [ ! -f "$_format/pack" ] && [ ! -f "$_format/make" ]; then
                echo "$_row has no pack or make in $_format to make the file"
            elif [ "$_list" = sums ] && [ ! -f "$_format/check" ]; then
                echo "$_row has no check in $_format, which a file with a checksum of its own needs"
            fi
            ;;
        esac
    done)
    [ -z "$_said" ] || { printf '%s\n' "$_said" >&2 && return 1; }
}

# layout_fill TEXT WORD VALUE...: TEXT with each WORD replaced by its VALUE,
# which is taken as data, whatever it holds: in one pass, so that no value
# is read again for a WORD
layout_fill() {
    _text=$1
    shift
    _layout_pairs=$(printf '%s\n' "$@") _layout_text=$_text awk 'BEGIN {
        n = split(ENVIRON["_layout_pairs"], pair, "\n")
        t = ENVIRON["_layout_text"]
        r = ""
        for (;;) {
            at = 0
            for (p = 1; p < n; p += 2) if ((i = index(t, pair[p])) && (!at || i < at)) { at = i; w = p }
            if (!at) break
            r = r substr(t, 1, at - 1) pair[w + 1]
            t = substr(t, at + length(pair[w]))
        }
        print r t
    }'
}

layout_get() {
    printf '%s\n' "$1" | _layout_want=$2 _layout_tests=$(shift 2 && printf '%s\n' "$@") awk 'NR == 1 {
        if (!sub(/^# /, "")) { print "layout_get: the lines do not start with the names of their columns" > "/dev/stderr"; exit 2 }
        for (i = split($0, name, " "); i > 0; i--) at[name[i]] = i
        w = split(ENVIRON["_layout_want"], want, " ")
        t = split(ENVIRON["_layout_tests"], test, "\n")
        for (i = 1; i <= t; i++) {
            if (!index(test[i], "=")) {
                print "layout_get: \"" test[i] "\" is no COLUMN=VALUE" > "/dev/stderr"; exit 2
            }
            not[i] = index(test[i], "!=") > 0
            split(test[i], pair, not[i] ? "!=" : "=")
            column[i] = pair[1]; value[i] = "|" pair[2] "|"
            want[w + i] = pair[1]
        }
        for (i = 1; i <= w + t; i++) if (!(want[i] in at)) {
            print "layout_get: the lines have no column \"" want[i] "\"" > "/dev/stderr"; exit 2
        }
        next
    }
    {
        for (i = 1; i <= t; i++) if ((index(value[i], "|" $at[column[i]] "|") > 0) == not[i]) next
        line = $at[want[1]]
        for (i = 2; i <= w; i++) line = line " " $at[want[i]]
        print line
    }'
}

layout_signatures() {
    # A signature inside a file is one of each file of its role; each is
    # of a release that has its signer, BY.
    _signed=$(layout_files "$@") && _signed=$(layout_get "$_signed" "role name") || return 1
    echo "# file how signed where by"
    printf '%s\n' "$_signed" | _layout_version=$1 awk -v has=",$2," 'NR == FNR { name[$1, ++n[$1]] = $2; next }
        $1 == "signature" && index(has, "," $5 ",") == 0 { next }
        $1 == "signature" && ($2 == $3 || $2 == "program") {
            for (i = 1; i <= n[$3]; i++) print name[$3, i], $4, name[$3, i], $2 == $3 ? "inside" : "program", $5
        }
        $1 == "signature" && $2 != $3 && $2 != "program" && $3 in n {
            if (at = index($2, "VERSION")) $2 = substr($2, 1, at - 1) ENVIRON["_layout_version"] substr($2, at + 7)
            print $2, $4, name[$3, 1], "beside", $5
        }' - packaging/layout.txt
}

layout_trusted() {
    awk '$1 == "trust" { print $2, $3, $4, $5 }' packaging/layout.txt
}

layout_fields() {
    awk '$1 == "field" { $1 = ""; print substr($0, 2) }' packaging/layout.txt
}

layout_pattern() {
    awk -v role="$1" '$1 == "file" && $2 == role { gsub(/VERSION|RELEASE|SYSTEM|PROCESSOR|DEB|RPM|IDENTIFIER|FOLDERS/, "*", $7); print $7 }' \
        packaging/layout.txt
}

layout_fixed() {
    awk '$1 == "file" && $7 !~ /VERSION|RELEASE|SYSTEM|PROCESSOR|DEB|RPM|IDENTIFIER|FOLDERS|\*/ { print $7 }' packaging/layout.txt
}

layout_path() {
    layout_get "$2" name role="$1" | sed -n 1p
}

layout_has() {
    _has=$(layout_trusted | while read -r _by _ _field _; do [ -z "$(field "$1" "$_field")" ] || echo "$_by"; done)
    [ -z "$(field "$1" Release-URL)" ] || _has="$_has url"
    case $(field "$1" Release-URL) in https://*) _has="$_has https" ;; esac
    _identifier=$(field "$1" Package-Identifier)
    [ -z "$_identifier" ] || _has="$_has id=$_identifier"
    # shellcheck disable=SC2086 # the words, joined by commas
    echo $_has | tr ' ' ,
}

# record_awk FORMAT ARGUMENT...: awk, with tools/lib/record.awk's ARGUMENTs
# and what it reads in its environment, for records of FORMAT (empty for
# one that these tools do not read, which it refuses)
record_awk() {
    _format=$1
    shift
    { _fields=$(record_fields "${_format:-$(layout_format)}") && _formats=$(record_formats) && _targets=$(targets) &&
        _named=$(layout_dotted) && _record=$(layout_pattern record) && _now=$(date +%s); } ||
        { echo "the layout or the table of targets cannot be read" && return 2; }
    format=$_format formats=$_formats fields=$_fields targets=$_targets named=$_named record=$_record now=$_now \
        LC_ALL=C awk "$@" || return 2
}

record_check() {
    # The format that the first line names, if these tools read it; a NUL,
    # which awk may not keep, comes to it as another control character.
    _format=$(head -c 64 "$1" | sed -n '1s/^Format: evens build record \([0-9][0-9]*\)$/\1/p')
    record_fields "$_format" >/dev/null 2>&1 || _format=''
    tr '\000' '\001' <"$1" | record_awk "$_format" -f tools/lib/record.awk
}

inputs_check() {
    record_awk "$(layout_format)" -v inputs=1 -f tools/lib/record.awk
}

layout_format() {
    layout_fields | sed -n 's/^Format text format evens build record //p'
}

record_formats() {
    { for _file in packaging/records/*.txt; do echo "${_file##*/}"; done | sed -n 's/^\([0-9][0-9]*\)\.txt$/\1/p' &&
        layout_format; } | sort -n | paste -s -d ' ' -
}

record_fields() {
    case $1 in '' | *[!0-9]*) return 1 ;; esac
    if [ "$1" = "$(layout_format)" ]; then
        layout_fields | cut -d' ' -f1-3
    else
        [ -f "packaging/records/$1.txt" ] && awk '$1 == "field" { print $2, $3, $4 }' "packaging/records/$1.txt"
    fi
}

record_job() {
    case $1 in '' | *[!0-9]*) return 1 ;; esac
    if [ "$1" = "$(layout_format)" ]; then
        awk '$1 == "job" { $1 = ""; print substr($0, 2) }' packaging/layout.txt
    else
        [ -f "packaging/records/$1.txt" ] && awk '$1 == "job" { $1 = ""; print substr($0, 2) }' "packaging/records/$1.txt"
    fi
}

# layout_dotted: the parts of the layout's file names that start with a dot
layout_dotted() {
    awk '$1 == "file" { n = split($7, part, "/"); for (i = 1; i <= n; i++) if (part[i] ~ /^\./) print part[i] }' packaging/layout.txt
}
