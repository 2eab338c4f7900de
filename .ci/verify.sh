# Verifies the release by making it again in a fresh Debian root, and shows
# that a record with one byte of one checksum changed fails and names that
# artefact, compared with what verify made.
echo "== The release, verified by making it again"
record=$release/evens-$version.buildinfo
SECONDS=0
sh tools/verify.sh --keep "$work/again" "$record"
echo "Verified in $SECONDS s."

changed=$(sed -n '/^Checksums-Sha256:/{n;s/.* //p;}' "$record")
sed '/^Checksums-Sha256:/{n;s/^ 0/ 1/;t;s/^ ./ 0/;}' "$record" >"$work/changed.buildinfo"
! cmp -s "$record" "$work/changed.buildinfo"
if sh tools/verify.sh --made "$work/again" "$work/changed.buildinfo" >"$work/verify.log"; then
    cat "$work/verify.log"
    echo "verify passed a record with the checksum of $changed changed" >&2
    exit 1
fi
cat "$work/verify.log"
grep -qx "$changed: DIFFERS" "$work/verify.log" ||
    { echo "verify did not name $changed as the one that differs" >&2; exit 1; }
echo "A changed checksum fails, naming $changed."
