# Makes the whole release from a clone of the commit under test, verifies it
# by making it again in a fresh Debian root, and shows that verifying a
# record with one byte of one checksum changed fails and names that artefact.
echo "== The release, verified by making it again"
# verify installs the very versions that the record names, and Debian's
# mirror serves only the newest of each: make the release with those.
apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get upgrade -y -q >"$work/upgrade.log"
git clone -q "$root" "$work/clone"
(cd "$work/clone" && sh tools/release.sh >"$work/release.log" 2>&1) ||
    { tail -n 30 "$work/release.log"; exit 1; }
record=$(echo "$work"/clone/build-release/evens-*.buildinfo)
SECONDS=0
sh "$work/clone/tools/verify.sh" "$record"
echo "Verified in $SECONDS s."

changed=$(sed -n '/^Checksums-Sha256:/{n;s/.* //p;}' "$record")
sed '/^Checksums-Sha256:/{n;s/^ 0/ 1/;t;s/^ ./ 0/;}' "$record" >"$work/changed.buildinfo"
! cmp -s "$record" "$work/changed.buildinfo"
if sh "$work/clone/tools/verify.sh" "$work/changed.buildinfo" >"$work/verify.log"; then
    cat "$work/verify.log"
    echo "verify passed a record with the checksum of $changed changed" >&2
    exit 1
fi
cat "$work/verify.log"
grep -qx "$changed: DIFFERS" "$work/verify.log" ||
    { echo "verify did not name $changed as the one that differs" >&2; exit 1; }
echo "A changed checksum fails, naming $changed."
