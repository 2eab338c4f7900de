# Fills in a template: each @WORD@ of its text, WORD of capitals and _,
# becomes the value of the environment's fill_WORD, as data: what goes in
# is not read again. A WORD that the environment lacks stops it, with
# status 2, naming the line.
# Usage: fill_WORD=VALUE... awk -f tools/lib/template.awk TEMPLATE
{
    out = ""
    rest = $0
    while (match(rest, /@[A-Z_]+@/)) {
        word = "fill_" substr(rest, RSTART + 1, RLENGTH - 2)
        if (!(word in ENVIRON)) {
            print FILENAME ": line " FNR ": nothing fills in " substr(rest, RSTART, RLENGTH) | "cat >&2"
            failed = 1
            exit
        }
        out = out substr(rest, 1, RSTART - 1) ENVIRON[word]
        rest = substr(rest, RSTART + RLENGTH)
    }
    print out rest
}
END { exit failed ? 2 : 0 }
