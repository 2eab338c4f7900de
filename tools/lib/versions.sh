# shellcheck shell=sh
# How dpkg and rpm order two versions, as apt and dnf then take them.
# Sourced:
#   dpkg_order A B      writes -1, 0 or 1 as dpkg orders A before, as, or
#                       after B
#   rpm_order A B       the same for rpm, whose rpmvercmp() this is: each
#                       run of digits or of ASCII letters is a segment, and
#                       anything else but ~ and ^ only separates them, so
#                       that 1.0+1 and 1.0.1 are one version for it
#   version_same A B    writes the name of the tool, dpkg or rpm, that takes
#                       A and B for the same version, however they are
#                       written; fails if neither does
#   version_older A B   succeeds if both dpkg and rpm take A as older than B
dpkg_order() {
    if dpkg --compare-versions "$1" lt "$2" 2>/dev/null; then echo -1
    elif dpkg --compare-versions "$1" eq "$2" 2>/dev/null; then echo 0
    else echo 1; fi
}

rpm_order() {
    _a=$1 _b=$2 LC_ALL=C awk 'BEGIN {
        # Joined to "", so that awk compares them as text, never as numbers.
        a = ENVIRON["_a"] ""; b = ENVIRON["_b"] ""
        if (a == b) { print 0; exit }
        i = j = 1
        while (i <= length(a) || j <= length(b)) {
            while (i <= length(a) && substr(a, i, 1) !~ /[A-Za-z0-9~^]/) i++
            while (j <= length(b) && substr(b, j, 1) !~ /[A-Za-z0-9~^]/) j++
            x = substr(a, i, 1); y = substr(b, j, 1)
            # A tilde sorts before everything, the end too.
            if (x == "~" || y == "~") {
                if (x != "~") { print 1; exit }
                if (y != "~") { print -1; exit }
                i++; j++; continue
            }
            # A caret sorts after the end, and before anything else.
            if (x == "^" || y == "^") {
                if (x == "") { print -1; exit }
                if (y == "") { print 1; exit }
                if (x != "^") { print 1; exit }
                if (y != "^") { print -1; exit }
                i++; j++; continue
            }
            if (x == "" || y == "") break
            kind = x ~ /[0-9]/ ? "[0-9]" : "[A-Za-z]"
            for (p = i; substr(a, p, 1) ~ kind; p++) ;
            for (q = j; substr(b, q, 1) ~ kind; q++) ;
            s = substr(a, i, p - i); t = substr(b, j, q - j)
            # A number is newer than letters.
            if (t == "") { print (kind == "[0-9]" ? 1 : -1); exit }
            if (kind == "[0-9]") {
                sub(/^0+/, "", s); sub(/^0+/, "", t)
                if (length(s) != length(t)) { print (length(s) > length(t) ? 1 : -1); exit }
            }
            if (s != t) { print (s > t ? 1 : -1); exit }
            i = p; j = q
        }
        # The same segments, but what is left over wins.
        print (i > length(a) && j > length(b) ? 0 : i > length(a) ? -1 : 1)
    }'
}

version_same() {
    if [ "$(dpkg_order "$1" "$2")" = 0 ]; then echo dpkg
    elif [ "$(rpm_order "$1" "$2")" = 0 ]; then echo rpm
    else return 1; fi
}

version_older() {
    [ "$(dpkg_order "$1" "$2")" = -1 ] && [ "$(rpm_order "$1" "$2")" = -1 ]
}
