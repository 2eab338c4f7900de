# The grammar of a build record, and of the inputs of a release that enter
# one: every value that the tools read is checked before anything else runs,
# so that none can reach a command as anything but data. Writes "line N:
# FIELD: why" for each line that does not fit, and exits 2 if any does.
#   awk -f tools/lib/record.awk RECORD          a whole record: its fields
#                                               as its format names them,
#                                               each once, in order
#   awk -v inputs=1 -f tools/lib/record.awk -   lines "Field: value" of
#                                               some fields only
# ENVIRON: format, the number of the record's format, or empty for one that
# these tools do not read; formats, those they read, joined by spaces;
# fields, "NAME FORM TYPE" of each field of that format (the newest, for
# inputs), a line each; targets, the table's target names, a line each;
# named, the parts of the layout's file names that start with a dot, a line
# each; record, the record's own name with a * for its version; now, the
# clock, in seconds. Run it with LC_ALL=C: it reads bytes.
function bad(why) { printf "%s: %s: %s\n", NR ? "line " NR : "at its end", name, why; failed = 1 }
function hex(s, n) { return length(s) == n && s ~ /^[0-9a-f]+$/ }
# A path in a release folder: relative parts of letters, digits and
# . _ + ~ -, none empty, none starting with a dot or a dash, but for a part
# that the layout's names hold, as .SRCINFO.
function path(s, parts, i, n) {
    n = split(s, parts, "/")
    for (i = 1; i <= n; i++)
        if (parts[i] !~ /^[A-Za-z0-9_+~][A-Za-z0-9._+~-]*$/ && !(parts[i] in named)) return 0
    return length(s) <= 200
}
# A Debian package's version, as policy writes it: perhaps an epoch, digits
# and a colon; then a digit, and letters, digits and . + ~ -.
function debian_version(s) { return s ~ /^([0-9]+:)?[0-9][A-Za-z0-9.+~-]*$/ && s !~ /:.*:/ }
function date(s) {
    return s ~ /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9][0-9]? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] UTC$/
}
# An address of one of the SCHEMES (a regular expression), of plain characters.
function address(s, schemes) {
    return s ~ ("^(" schemes ")://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~+/-]*)?$") && length(s) <= 200
}
# Text that a person wrote, a name say: none of the characters that a
# template, a shell or a macro of rpm's would take for its own. (No line
# holds a control character: see below.)
function text(s) { return s != "" && length(s) <= 200 && s !~ /[%$`"\\]/ }
function words(s, check, w, i, n) {
    n = split(s, w, " ")
    for (i = 1; i <= n; i++) {
        if (check == "key" && !(length(w[i]) == 40 && w[i] ~ /^[0-9A-F]+$/)) return 0
        if (check == "target" && !(w[i] in target)) return 0
    }
    return n > 0 && s !~ /^ | $|  /
}

# value: one line of the field name, its value or a line that continues it,
# checked as its type says
function check(value, fields, i, type) {
    if (value != "") filled[name]
    type = types[name]
    # A record of a format that these tools do not read is read no further.
    if (type == "format") { if (value != "evens build record " ENVIRON["format"] || ENVIRON["format"] == "") { bad("this is no build record of evens of a format that these tools read: evens build record " formats); exit } }
    else if (type == "source") { if (value != "evens") bad("the source is evens, not '" value "'") }
    else if (type == "version") { if (!(value ~ /^[0-9][A-Za-z0-9.+~]*$/ && length(value) <= 64)) bad("'" value "' is no version: a digit, then letters, digits, . + or ~") }
    else if (type == "commit") { if (!hex(value, 40)) bad("'" value "' is no commit: 40 hexadecimal digits") }
    else if (type == "repository") { if (value != "" && !address(value, "https?|git")) bad("'" value "' is no https, http or git address of letters, digits and . _ ~ + - /") }
    else if (type == "epoch") {
        if (!(value ~ /^[0-9]+$/ && length(value) <= 12)) bad("'" value "' is no time: a whole number of seconds since 1970")
        # zip and the installers keep no time before 1980.
        else if (value + 0 < 315532800) bad(value " is before 1980, which a zip cannot hold")
        else if (value + 0 > ENVIRON["now"] + 300) bad(value " is later than the clock, " ENVIRON["now"] ", by more than 5 minutes")
    }
    else if (type == "name") { if (value !~ /^[a-z0-9][a-z0-9-]*$/) bad("'" value "' is no name: lower-case letters, digits and -") }
    else if (type == "release") { if (value !~ /^[0-9][A-Za-z0-9.+~-]*$/) bad("'" value "' is no release of Debian") }
    else if (type == "dates") {
        if (value != "" && !(split(value, fields, " ") >= 2 && fields[1] ~ /^[a-z0-9][a-z0-9-]*$/ && date(substr(value, length(fields[1]) + 2))))
            bad("'" value "' is no suite and date, as \"trixie Sat, 21 Nov 2026 09:15:44 UTC\"")
    }
    else if (type == "targets") { if (!words(value, "target")) bad("'" value "' is not a list of targets of cmake/targets.txt") }
    else if (type == "maintainer") { if (value != "" && !(text(value) && value ~ /^[^<>@]+ <[^<> @]+@[^<> @]+>$/)) bad("'" value "' is no name and address, as \"Name <name@example.org>\"") }
    else if (type == "publisher") { if (value != "" && !(text(value) && value !~ /[<>]/)) bad("'" value "' is no publisher's name") }
    else if (type == "keys") { if (value != "" && !words(value, "key")) bad("'" value "' is not a list of fingerprints, each 40 hexadecimal digits in upper case") }
    else if (type == "address") { if (value != "" && !address(value, "https?")) bad("'" value "' is no http or https address of letters, digits and . _ ~ + - /") }
    else if (type == "sha256") { if (value != "" && !hex(value, 64)) bad("'" value "' is no SHA-256 fingerprint: 64 hexadecimal digits") }
    else if (type == "identifier") { if (value != "" && !(value ~ /^[A-Za-z0-9_+-]+(\.[A-Za-z0-9_+-]+)+$/ && length(value) <= 128)) bad("'" value "' is no identifier, as \"Publisher.Name\"") }
    else if (type == "checksums") {
        if (value == "") return
        if (!(split(value, fields, " ") == 3 && hex(fields[1], 64) && fields[2] ~ /^[0-9]+$/ && length(fields[2]) <= 12 && path(fields[3]) && value == fields[1] " " fields[2] " " fields[3]))
            bad("'" value "' is no checksum, size and relative path of letters, digits and . _ + ~ -, with no . or .. part")
        else if (fields[3] in listed) bad(fields[3] " is listed twice")
        else if (index(fields[3], record_start) == 1 && substr(fields[3], length(fields[3]) - length(record_end) + 1) == record_end && length(fields[3]) > length(record_start record_end))
            bad(fields[3] " is a build record, which no record lists")
        listed[fields[3]]
    }
    else if (type == "packages") {
        if (value == "") return
        if (!(value ~ /^[a-z0-9][a-z0-9+.-]+(:[a-z0-9][a-z0-9-]*)? \(= [^ ()]+\),?$/ && debian_version(substr(value, index(value, "(= ") + 3, length(value) - index(value, "(= ") - 3 - (value ~ /,$/)))))
            bad("'" value "' is no package and version, as \"name:arch (= 1.2-3),\"")
    }
    else bad("is of no type that these tools read, '" type "'")
}

BEGIN {
    formats = ENVIRON["formats"]
    gsub(/ /, ", evens build record ", formats)
    n = split(ENVIRON["fields"], names, "\n")
    for (i = 1; i <= n; i++) {
        split(names[i], pair, " ")
        names[i] = pair[1]
        order[pair[1]] = i
        types[pair[1]] = pair[3]
        if (pair[2] == "lines") lines[pair[1]]
    }
    split(ENVIRON["targets"], list, "\n")
    for (i in list) target[list[i]]
    n = split(ENVIRON["named"], list, "\n")
    for (i = 1; i <= n; i++) if (list[i] ~ /^\.[A-Za-z0-9_+~][A-Za-z0-9._+~-]*$/) named[list[i]]
    record_start = ENVIRON["record"]
    record_end = substr(record_start, index(record_start, "*") + 1)
    record_start = substr(record_start, 1, index(record_start, "*") - 1)
}
{
    if (/^ /) { if (!continued) name = "the record" }
    else if ((colon = index($0, ":")) > 1) name = substr($0, 1, colon - 1)
    else name = "the record"
}
# Every line is text of one line, in UTF-8, with no control character (a
# NUL comes here as \001): none of C0 but the line end, C1, or the marks
# that turn text around on the screen (U+061C, U+200E and U+200F, U+202A to
# U+202E, U+2066 to U+2069).
/[\001-\037\177]|\302[\200-\237]|\330\234|\342\200[\216\217\252-\256]|\342\201[\246-\251]/ { bad("holds a control character"); next }
$0 !~ /^([\001-\177]|[\302-\337][\200-\277]|\340[\240-\277][\200-\277]|[\341-\354\356\357][\200-\277][\200-\277]|\355[\200-\237][\200-\277]|\360[\220-\277][\200-\277][\200-\277]|[\361-\363][\200-\277][\200-\277][\200-\277]|\364[\200-\217][\200-\277][\200-\277])*$/ {
    bad("is not valid UTF-8"); next
}
/^ / {
    if (name == "the record") bad("a line that continues no field of lines")
    else check(substr($0, 2))
    next
}
{
    if (colon < 2 || !(name in order)) { bad("is no field of a build record"); next }
    if (name in seen) { bad("stands twice"); next }
    if (!inputs && order[name] != ++at) { bad("stands where " names[at] " should"); at = order[name] }
    seen[name]
    value = substr($0, colon + 1)
    sub(/^ /, "", value)
    continued = name in lines
    if (!continued || value != "") check(value)
}
END {
    if (!inputs && !failed) {
        NR = 0
        for (i = 1; i in names; i++) if (!(names[i] in seen)) { name = names[i]; bad("is missing") }
        # What no release lacks.
        split("format source version commit epoch name dates targets checksums packages", needed, " ")
        for (i in needed) needs[needed[i]]
        for (i = 1; i in names; i++) if ((types[names[i]] in needs) && !(names[i] in filled)) { name = names[i]; bad("is missing, or empty") }
    }
    exit failed ? 2 : 0
}
