# shellcheck shell=sh
# rpm_package TEMPLATE ARCH SUMMARY DESCRIPTION: fills in TEMPLATE, what
# rpmbuild builds from, for the stage in $work/stage, and builds $out for
# ARCH with rpmbuild. Sourced by the packs of RPM packages, after tools/lib/packing.sh,
# which sets what it reads, and never called in a condition, so that set -e
# reaches each step.
# shellcheck disable=SC2154 # tools/lib/packing.sh sets them
rpm_package() {
    changelog=$(awk -v release="$release" '
        /^[a-z]/ { version = $2; gsub(/[()]/, "", version); n = 0; next }
        /^  \* / { lines[++n] = "- " substr($0, 5); next }
        /^    / { lines[n] = lines[n] " " substr($0, 5); next }
        /^ -- / {
            split(substr($0, 5), parts, "  ")
            split(parts[2], date, " ")
            sub(/,$/, "", date[1])
            printf "%s* %s %s %s %s %s - %s-%s\n", (entries++ ? "\n" : ""), date[1], date[3], date[2],
                date[4], parts[1], version, release
            for (i = 1; i <= n; i++) print lines[i]
        }' packaging/changelog)
    fill_license=$(field "$fields" License) fill_url=$(field "$fields" Homepage) fill_group=$(field "$fields" Group)
    fill_description=$(echo "$4" | sed 's/^\.$//')
    fill_version=$version fill_release=$release fill_summary=$3 fill_packager=$maintainer
    fill_stage=$work/stage fill_changelog=$changelog
    export fill_license fill_url fill_group fill_description fill_version fill_release fill_summary \
        fill_packager fill_stage fill_changelog
    awk '{ while (match($0, /@[a-z]+@/)) {
            key = substr($0, RSTART + 1, RLENGTH - 2)
            $0 = substr($0, 1, RSTART - 1) ENVIRON["fill_" key] substr($0, RSTART + RLENGTH)
        } print }' "$1" >"$work/evens.rpm"
    # Its temporary files, some of which it leaves, go in its folder too.
    file=$(basename "$out")
    SOURCE_DATE_EPOCH=$epoch TMPDIR=$work rpmbuild -bb --target "$2" --define "_topdir $work" \
        --define "_tmppath $work" --define "_rpmdir $work" \
        --define "_build_name_fmt $file" "$work/evens.rpm" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2 && fail "rpmbuild could not build $file, saying the above"; }
    mv "$work/$file" "$out"
}
