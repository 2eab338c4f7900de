#!/usr/bin/env bash
# The release's bill of materials, checked in the release's root (ROOT, its
# tarball), where CycloneDX's own library is: valid CycloneDX 1.6, its
# files' and programs' checksums those of the release's, its packages the
# record's versions with their .debs' checksums, and as Grype and Trivy
# read it, each library one package with its source's version, and each
# component with its supplier. Each of a table of faults, made in a copy
# of it, fails the check, saying what is wrong.
# Usage: bash .ci/bill-of-materials.sh RELEASE VERSION ROOT
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
# shellcheck source=tools/lib/roots.sh
. tools/lib/roots.sh
release=$1 version=$2 root=$3
echo "== The bill of materials, checked with CycloneDX's library"
mkdir -p "$work/check"
git archive HEAD | tar -x -C "$work/check"
cp -r "$release" "$work/check/release"
bom=release/$(release_file bom "$version" "")
record=release/$(release_file record "$version" "")
cat >"$work/check/check.sh" <<END
set -eu
cd /check
python3 tools/root/bom.py check "$bom" release "$record"
echo "The bill of materials is sound."
# fault NAME EDIT MESSAGE: the check fails, saying MESSAGE, once the Python
# statement EDIT has changed d, the document
fault() {
    python3 -c 'import json, re, sys, uuid
d = json.load(open(sys.argv[1]))
libraries = [c for c in d["components"] if c["type"] == "library"]
musl = next(c for c in libraries if "upstream=musl" in c["purl"])
exec(sys.argv[2])
json.dump(d, open("faulty.json", "w"), indent=2)' "$bom" "\$2"
    if python3 tools/root/bom.py check faulty.json release "$record" >faulty.log 2>&1; then
        echo "the check passed a bill of materials with \$1"; exit 1
    fi
    grep -F "\$3" faulty.log || { cat faulty.log; echo "the check did not say \$3, for \$1"; exit 1; }
}
fault "a file's checksum changed" 'd["components"][0]["hashes"][0]["content"] = "0" * 64' "its SHA-256 is not the file's"
fault "a program's checksum changed" 'd["components"][0]["components"][0]["hashes"][0]["content"] = "0" * 64' \
    "its SHA-256 is not that of the program in"
fault "an image index's checksum changed" \
    'next(c for c in d["components"] if c["name"].endswith(".tar"))["components"][0]["hashes"][0]["content"] = "0" * 64' \
    "its SHA-256 is not that of the image index in"
fault "a component without its name" 'del libraries[0]["name"]' "it is not valid CycloneDX 1.6"
fault "no specVersion" 'del d["specVersion"]' "it is not valid CycloneDX 1.6"
fault "a bogus licence" 'libraries[0]["licenses"][0]["expression"] = "MIT AND Bogus-1.0"' "is no SPDX licence expression"
fault "a licence of no syntax" 'libraries[0]["licenses"][0]["expression"] = "MIT AND AND"' "is no SPDX licence expression"
fault "a package URL that is none" 'libraries[0]["purl"] = "musl@1.2.5"' "is no package URL"
fault "another version of musl" 'musl["purl"] = musl["purl"].replace("@", "@0.9-", 1)' "the record names no musl-dev"
fault "no operating system" 'd["components"] = [c for c in d["components"] if c["type"] != "operating-system"]' \
    "no one operating-system component"
fault "a package not under the operating system" \
    'next(x for x in d["dependencies"] if x["ref"].startswith("os:"))["dependsOn"].remove(musl["bom-ref"])' \
    "musl-dev: it is not under the operating-system component"
fault "the codename as distro" 'musl["purl"] = re.sub("distro=[^&]*", "distro=trixie", musl["purl"])' \
    "musl-dev: its distro is not"
fault "another source in Trivy's properties" \
    'next(p for p in musl["properties"] if p["name"] == "aquasecurity:trivy:SrcName")["value"] = "glibc"' \
    "musl-dev: its source package is not named the same"
fault "a source's version left out of upstream=" \
    'g = next(c for c in libraries if re.search("upstream=[^&]*(@|%40)", c["purl"]))
g["purl"] = re.sub("(upstream=[^&@%]*)(@|%40)[^&]*", r"\\1", g["purl"])' \
    "Grype would match the advisories of its source"
fault "a library without its supplier" 'del musl["supplier"]' "it names no supplier"
fault "a library's checksum changed" 'musl["hashes"][0]["content"] = "0" * 64' \
    "musl-dev: its SHA-256 is not that of the .deb that the root installed"
fault "a tool's checksum changed" 'd["formulation"][0]["components"][0]["hashes"] = []' \
    "its SHA-256 is not that of the .deb that the root installed"
fault "each architecture's musl-dev of one identity for Trivy" \
    'for c in libraries: c["properties"] = [p for p in c["properties"] if p["name"] != "aquasecurity:trivy:PkgID"]' \
    "Trivy takes it and pkg:deb/debian/musl-dev@"
fault "two libraries of one bom-ref for Grype" 'libraries[1]["bom-ref"] = libraries[0]["bom-ref"]' \
    "Grype takes it and"
fault "another serial number" 'd["serialNumber"] = "urn:uuid:" + str(uuid.uuid4())' "its serialNumber is not"
echo "Each fault fails the check."
END
root_log=$work/root.log
export EVENS_CHECK=$work/check
# shellcheck disable=SC2016 # the hooks' expressions are the root's
if ! TMPDIR=$work kept_root "$root" \
    --customize-hook='cp -r "$EVENS_CHECK" "$1/check"' \
    --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin sh /check/check.sh'; then
    grep -v '^I: ' "$root_log" | tail -n 30
    fail "the bill of materials failed its checks"
fi
grep -v '^I: ' "$root_log"

echo "== The bill of materials, as CycloneDX's generator validates it (cdx-validate)"
# Its schema and deep checks pass (--strict fails on either), and of its
# compliance rules none fails but these, each for a reason:
#   SCVS-2.4: the document is not signed inside; SHA256SUMS.asc signs it,
#     with every other file.
#   SCVS-2.13, SCVS-2.14, CRA-MIN-007: the operating-system component has
#     no purl (there is none of a distribution: it has Debian's CPE) and no
#     licence (Debian has no one licence); Trivy takes it by its type, name
#     and version.
#   SCVS-2.16: the Debian packages carry no copyright: each package's
#     copyright file holds many, which the release's notices give.
#   SCVS-2.18, SCVS-3.18: the operating system has no checksum: it is no one
#     file, and the record names each of its packages' exact version, whose
#     bytes Debian's signed indexes fix.
cdx-validate -i "$release/$(release_file bom "$version" "")" --strict --no-include-manual -r json \
    -o "$work/cdx-validate.json" --fail-severity critical || fail "cdx-validate failed the bill of materials"
python3 - "$work/cdx-validate.json" <<'END'
import json
import sys

# The rules above, which fail for their reasons.
named = {"SCVS-2.4", "SCVS-2.13", "SCVS-2.14", "SCVS-2.16", "SCVS-2.18", "SCVS-3.18", "CRA-MIN-007"}
report = json.load(open(sys.argv[1]))
failed = {f["ruleId"]: f["message"] for f in report["findings"] if f["status"] == "fail"}
if not (report["schemaValid"] and report["deepValid"]) or set(failed) - named:
    sys.exit("\n".join(f"{rule}: {message}" for rule, message in sorted(failed.items()) if rule not in named))
print(f"cdx-validate: schema and deep checks pass; of its rules only {', '.join(sorted(failed))} fail, each for its reason")
END
