# shellcheck shell=sh
# The reader of packaging/layout.txt, which says what a release holds.
# Sourced, from the source root, after tools/lib/targets.sh and fields.sh:
#   layout_files VERSION HAS TARGET...
#       writes a line for each file of a release of VERSION made of the
#       TARGETs, where HAS names what it has besides, joined by commas (key,
#       url; deb and rpm are added for the targets that have them, and each
#       target's system; authenticode, for a release signed for Windows);
#       after a first line "# COLUMN...", which names its columns:
#         role target arch list packer name
#       role, list, packer and name are the layout's; target and arch are
#       those that the file is made for, - for the release's own
#   layout_get LINES COLUMNS [COLUMN=VALUE...]
#       writes the COLUMNS, joined by spaces, of each of LINES, as
#       layout_files or layout_signatures wrote them, whose first line
#       names their columns, where every COLUMN is VALUE, or one of VALUEs
#       joined by |; COLUMN!=VALUE where it is none of them. The one reader
#       of those lines: no other takes their columns by place
#   layout_signatures VERSION HAS TARGET...
#       writes a line for each signature of such a release, if it is
#       signed, after a first line "# file how signed where by": its path,
#       how it is made and checked (packaging/signatures/HOW/), the path of
#       what it signs, whether it is inside that file, inside the program
#       that the file holds, or beside it (inside, program, beside), and
#       what of HAS makes it (key, or authenticode)
#   layout_fields
#       writes "NAME FORM VALUE" for each field of the build record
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
#       fields (tools/lib/record.awk), a line for each line that does not,
#       and fails with status 2; or writes nothing
#   inputs_check
#       the same for lines "Field: value" on standard input, of some of
#       the record's fields only
# The names of createrepo_c's files hold a *, which stands for the
# checksum that names them.
layout_columns='role target arch list packer name'
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_*
layout_files() {
    echo "# $layout_columns"
    _version=$1 _has=,$2,
    shift 2
    _release=$(field packaging/package.txt Release) || return 1
    for _name; do
        target "$_name" || return 1
        [ -z "$target_deb" ] || _has=$_has,deb,
        [ -z "$target_rpm" ] || _has=$_has,rpm,
        _has=$_has,$target_system,
    done
    _rows=$(awk '$1 == "file" { print $2, $3, $4, $5, $6, $7 }' packaging/layout.txt) || return 1
    printf '%s\n' "$_rows" |
        while read -r _role _each _needs _list _packer _file; do
            _file=$(layout_fill "$_file" VERSION "$_version" RELEASE "$_release") || return 1
            _missing=
            for _need in $(echo "$_needs" | tr , ' '); do
                case $_need,$_has in -,* | "$_need",*",$_need,"*) ;; *) _missing=yes ;; esac
            done
            [ -z "$_missing" ] || continue
            if [ "$_each" = once ]; then
                echo "$_role - - $_list $_packer $_file"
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
                    _named=$(layout_fill "$_file" SYSTEM "$(echo "$target_system" | tr '[:upper:]' '[:lower:]')" \
                        PROCESSOR "$target_processor" DEB "$_arch" RPM "$_arch") || return 1
                    echo "$_role $_name $_arch $_list $_packer $_named"
                done
            done
        done
}

# layout_fill TEXT WORD VALUE...: TEXT with each WORD replaced by its VALUE,
# which is taken as data, whatever it holds
layout_fill() {
    _text=$1
    shift
    _layout_pairs=$(printf '%s\n' "$@") _layout_text=$_text awk 'BEGIN {
        n = split(ENVIRON["_layout_pairs"], pair, "\n")
        t = ENVIRON["_layout_text"]
        for (p = 1; p <= n; p += 2) {
            r = ""
            while (i = index(t, pair[p])) { r = r substr(t, 1, i - 1) pair[p + 1]; t = substr(t, i + length(pair[p])) }
            t = r t
        }
        print t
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
    # A signature inside a file is one of each file of its role;
    # Authenticode's are those of a release that has authenticode, the
    # others of one that has key.
    _signed=$(layout_files "$@") && _signed=$(layout_get "$_signed" "role name") || return 1
    echo "# file how signed where by"
    printf '%s\n' "$_signed" | awk -v has=",$2," 'NR == FNR { name[$1, ++n[$1]] = $2; next }
        $1 == "signature" { by = $4 == "authenticode" ? "authenticode" : "key" }
        $1 == "signature" && index(has, "," by ",") == 0 { next }
        $1 == "signature" && ($2 == $3 || $2 == "program") {
            for (i = 1; i <= n[$3]; i++) print name[$3, i], $4, name[$3, i], $2 == $3 ? "inside" : "program", by
        }
        $1 == "signature" && $2 != $3 && $2 != "program" && $3 in n { print $2, $4, name[$3, 1], "beside", by }' - packaging/layout.txt
}

layout_fields() {
    awk '$1 == "field" { $1 = ""; print substr($0, 2) }' packaging/layout.txt
}

layout_pattern() {
    awk -v role="$1" '$1 == "file" && $2 == role { gsub(/VERSION|RELEASE|SYSTEM|PROCESSOR|DEB|RPM/, "*", $7); print $7 }' \
        packaging/layout.txt
}

layout_fixed() {
    awk '$1 == "file" && $7 !~ /VERSION|RELEASE|SYSTEM|PROCESSOR|DEB|RPM|\*/ { print $7 }' packaging/layout.txt
}

layout_path() {
    layout_get "$2" name role="$1" | sed -n 1p
}

layout_has() {
    _has=
    [ -z "$(field "$1" Signing-Keys)" ] || _has=key
    [ -z "$(field "$1" Release-URL)" ] || _has=$_has,url
    [ -z "$(field "$1" Authenticode-Certificate)" ] || _has=$_has,authenticode
    echo "${_has#,}"
}

# record_awk ARGUMENT...: awk, with tools/lib/record.awk's ARGUMENTs and
# what it reads in its environment
record_awk() {
    { _fields=$(layout_fields) && _fields=$(printf '%s\n' "$_fields" | cut -d' ' -f1) && _targets=$(targets) &&
        _named=$(layout_dotted) && _now=$(date +%s); } ||
        { echo "the layout or the table of targets cannot be read" && return 2; }
    fields=$_fields targets=$_targets named=$_named now=$_now awk "$@" || return 2
}

record_check() {
    record_awk -f tools/lib/record.awk "$1"
}

inputs_check() {
    record_awk -v inputs=1 -f tools/lib/record.awk
}

# layout_dotted: the parts of the layout's file names that start with a dot
layout_dotted() {
    awk '$1 == "file" { n = split($7, part, "/"); for (i = 1; i <= n; i++) if (part[i] ~ /^\./) print part[i] }' packaging/layout.txt
}
