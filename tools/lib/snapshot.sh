# shellcheck shell=sh
# The client of the service of Debian's snapshot archive, which serves every
# copy of the archive that it took, at SERVICE/archive/ARCHIVE/TIME/.
# Sourced, after tools/lib/download.sh:
#   snapshots SERVICE DATES DIR   writes the address of each copy that a root
#                           of the build record's Archive-Dates, DATES, is
#                           made from: for each archive, the first copy at
#                           or after the latest time of its suites; DIR is
#                           a folder for the service's answers. Fails,
#                           saying why, when the service does not answer, or
#                           lists no such copy
# Each answer may be as large as snapshot_limit.
snapshot_limit=16777216

# snapshot_archives DATES: for each archive that the suites of DATES came
# from, "ARCHIVE TIME": the latest of those suites' times, as the snapshot
# archive writes its copies' times, which sort as they follow each other
snapshot_archives() {
    echo "$1" | while read -r _name _date; do
        case $_name in *-security) _archive=debian-security ;; *) _archive=debian ;; esac
        echo "$_archive $(date -u -d "$_date" +%Y%m%dT%H%M%SZ)"
    done | sort | awk '{ latest[$1] = $2 } END { for (a in latest) print a, latest[a] }' | sort
}

snapshots() {
    snapshot_archives "$2" | while read -r _archive _time; do
        _answer="$1/mr/timestamp/?archive=$_archive"
        _said=$(download "$_answer" "$3/$_archive" "$snapshot_limit") || { echo "$_answer did not answer: $_said" && exit 1; }
        _copy=$(perl tools/lib/snapshot.pl "$3/$_archive" "$_archive" "$_time") || case $? in
        3) echo "$_answer answered with no JSON" && exit 1 ;;
        4) echo "$_answer answered with no result" && exit 1 ;;
        5) echo "$_answer names no copies of $_archive" && exit 1 ;;
        6) echo "$_answer lists no copy of $_archive at or after $_time, the record's latest time: the snapshot archive is behind it" && exit 1 ;;
        *) echo "reading what $_answer answered failed" && exit 1 ;;
        esac
        echo "$1/archive/$_archive/$_copy/"
    done
}
