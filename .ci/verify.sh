# Verifies the signed release by making it again, unsigned, in a fresh
# Debian root and checking its signatures; then shows, with what that made,
# that a record with one byte of one checksum changed fails and names that
# file.
echo "== The release, verified by making it again"
record=$release/evens-$version.buildinfo
SECONDS=0
sh tools/verify.sh --keep "$work/again" "$record"
echo "Verified in $SECONDS s."

cp -r "$release" "$work/changed"
changed=$(sed -n '/^Checksums-Sha256:/{n;s/.* //p;}' "$record")
sed -i '/^Checksums-Sha256:/{n;s/^ 0/ 1/;t;s/^ ./ 0/;}' "$work/changed/evens-$version.buildinfo"
! cmp -s "$record" "$work/changed/evens-$version.buildinfo"
if sh tools/verify.sh --made "$work/again" "$work/changed/evens-$version.buildinfo" >"$work/verify.log"; then
    cat "$work/verify.log"
    echo "verify passed a record with the checksum of $changed changed" >&2
    exit 1
fi
cat "$work/verify.log"
grep -qx "$changed: DIFFERS" "$work/verify.log" ||
    { echo "verify did not name $changed as the one that differs" >&2; exit 1; }
echo "A changed checksum fails, naming $changed."
