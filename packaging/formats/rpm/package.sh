# shellcheck shell=sh
# rpm_package TEMPLATE ARCH SUMMARY DESCRIPTION ["WORD VALUE"...]: fills
# in TEMPLATE, what rpmbuild builds from, for the stage in $work/stage, with
# tools/lib/template.awk, and builds $out for ARCH with rpmbuild; each WORD
# of the template is filled in with its VALUE, as are those that every
# package has. Sourced by the packs of RPM packages, after
# tools/lib/packing.sh, which sets what it reads, and never called in a
# condition, so that set -e reaches each step.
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
    _template=$1 _arch=$2 _summary=$3 _description=$(printf '%s\n' "$4" | sed 's/^\.$//')
    shift 4
    # Each value as data: rpmbuild takes %% for a %, and template.awk reads
    # no value again.
    for each in "LICENSE $(field "$fields" License)" "URL $(field "$fields" Homepage)" "GROUP $(field "$fields" Group)" \
        "VERSION $version" "RELEASE $release" "SUMMARY $_summary" "DESCRIPTION $_description" \
        "PACKAGER $maintainer" "VENDOR $publisher" "STAGE $work/stage" "CHANGELOG $changelog" "$@"; do
        export "fill_${each%% *}=$(printf '%s\n' "${each#* }" | sed 's/%/%%/g')"
    done
    awk -f tools/lib/template.awk "$_template" >"$work/evens.rpm"
    # Its temporary files, some of which it leaves, go in its folder too.
    file=$(basename "$out")
    SOURCE_DATE_EPOCH=$epoch TMPDIR=$work rpmbuild -bb --target "$_arch" --define "_topdir $work" \
        --define "_tmppath $work" --define "_rpmdir $work" \
        --define "_build_name_fmt $file" "$work/evens.rpm" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2 && fail "rpmbuild could not build $file, saying the above"; }
    mv "$work/$file" "$out"
}
