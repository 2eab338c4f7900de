"""The release's bill of materials, a CycloneDX 1.6 document: made, and
checked, in the release's root by tools/root/make-release.sh, from the source
root.

  python3 tools/root/bom.py make DOC DIR VERSION COMMIT EPOCH TOOLS FILE... -- NAME=ARCHIVE=BUILD=PROGRAM...
      writes DOC: the release, evens itself; each FILE of the release folder
      DIR with its SHA-256, and in an OCI image layout archive the image
      index that it tags, by its digest; the program of each target NAME, PROGRAM, whose
      build BUILD holds it and the linker's map of it, inside its archive, the FILE ARCHIVE; what
      the linker put into each program, by the Debian package that holds
      it, with that package's version as the root holds it and its licence
      from packaging/runtimes.txt; and the Debian packages TOOLS (joined by
      spaces) that made it. Every component names its supplier, the
      publisher or Debian, and every Debian package the SHA-256 of its .deb
  python3 tools/root/bom.py check DOC DIR RECORD
      fails, saying why, unless DOC is valid CycloneDX 1.6, every licence
      and package URL in it is one, every file's, program's and image
      index's SHA-256 is that of the file in DIR and of the program or
      index in it, and every
      package that it names is the version that the build record RECORD
      names, with its .deb's SHA-256; and unless Grype and Trivy, as their
      sources read it, take each library for one package of its own, and
      its source for the one that it is, and each component names its
      supplier
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import time
import uuid
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def fields(path):
    """The fields of a file of NAME: VALUE lines."""
    with open(path, encoding="utf-8") as lines:
        return dict(line.rstrip("\n").split(": ", 1) for line in lines if ": " in line and not line.startswith("#"))


def runtimes():
    """packaging/runtimes.txt: each Debian source package's pattern and licence."""
    rows = []
    with open(os.path.join(SOURCE, "packaging", "runtimes.txt"), encoding="utf-8") as lines:
        for line in lines:
            if line.strip() and not line.startswith("#"):
                pattern, _, licence = line.split(None, 2)
                rows.append((pattern, licence.strip()))
    return rows


def dpkg(*args):
    return subprocess.run(["dpkg-query", *args], check=True, capture_output=True, text=True).stdout


def owner(path):
    """The installed package, NAME:ARCH, that holds the file PATH."""
    for candidate in (os.path.realpath(path), os.path.normpath(path)):
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.splitlines()[0].split(": ", 1)[0]
    sys.exit(f"bom: no package holds {path}, which the linker linked")


def linked(map_path):
    """The files outside the build that the linker's map says it linked."""
    paths = set()
    with open(map_path, encoding="utf-8") as lines:
        for line in lines:
            member = re.match(r"^(/\S+\.a)\(", line)
            load = re.match(r"^LOAD (/\S+\.o)$", line)
            if member or load:
                paths.add((member or load).group(1))
    return sorted(paths)


def purl(name, version, qualifiers):
    from packageurl import PackageURL

    return PackageURL(type="deb", namespace="debian", name=name, version=version, qualifiers=qualifiers).to_string()


DEBIAN = {"name": "The Debian Project", "url": ["https://www.debian.org"]}
ARCHIVES = "/var/cache/apt/archives"


def deb_sha256(name, version, arch):
    """The SHA-256 of the .deb of NAME VERSION ARCH that the root was made
    of, which apt kept where it downloaded it, having checked it against
    the archive's index, under apt's name for it; None if there is none."""
    try:
        with open(os.path.join(ARCHIVES, f"{name}_{version.replace(':', '%3a')}_{arch}.deb"), "rb") as file:
            return hashlib.file_digest(file, "sha256").hexdigest()
    except OSError:
        return None


def upstream(name, source, source_version, version):
    """The purl's upstream=, as Syft writes it (syft/pkg/cataloger/debian/package.go,
    packageURL) and Grype reads it (grype/pkg/package.go, handleDefaultUpstream):
    the source package, and its version where it is not the binary's, which
    Grype would otherwise match the source's advisories against."""
    return source if source_version == version else f"{source}@{source_version}"


def source_properties(name, version):
    """The source package NAME of VERSION as Trivy's own CycloneDX documents
    name it, and as its reader (pkg/sbom/io/decode.go) matches Debian's
    advisories, which are filed by source package: it ignores the purl's
    upstream=. The version is split as go-deb-version splits it: the epoch
    before ':', the revision after the last '-', the upstream version
    between."""
    epoch, _, rest = version.rpartition(":")
    upstream, _, revision = rest.rpartition("-") if "-" in rest else (rest, "", "")
    properties = [("SrcName", name), ("SrcVersion", upstream), ("SrcRelease", revision), ("SrcEpoch", epoch or "0")]
    return [{"name": f"aquasecurity:trivy:{key}", "value": value} for key, value in properties if value]


def packages(names, distribution):
    """A component for each of the installed Debian packages NAMES, each
    NAME[:ARCH], in their order: NAME alone, of several architectures
    installed, is the native architecture's."""
    installed = {}
    for line in dpkg("-W", "-f", "${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}\n",
                     *names).splitlines():
        installed.setdefault(line.split("\t")[0], {})[line.split("\t")[1]] = line.split("\t")
    native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True, text=True).stdout.strip()
    found = []
    for wanted in names:
        name, _, arch = wanted.partition(":")
        of = installed.get(name, {})
        arch = arch or (next(iter(of), "") if len(of) == 1 else next((a for a in of if a in ("all", native)), ""))
        if arch not in of:
            sys.exit(f"bom: no package {wanted} is installed")
        name, arch, version, source, source_version = of[arch]
        found.append({"name": name, "version": version, "arch": arch, "source": source, "source_version": source_version,
                      "purl": purl(name, version, {"arch": arch, "distro": distribution,
                                                   "upstream": upstream(name, source, source_version, version)}),
                      "source_purl": purl(source, source_version, {"arch": "source", "distro": distribution}),
                      "hashes": [{"alg": "SHA-256", "content": deb_sha256(name, version, arch)
                                  or sys.exit(f"bom: the root keeps no .deb of {name} {version} {arch} in {ARCHIVES}")}]})
    return found


def package(name, distribution):
    """A component for the installed Debian package NAME[:ARCH]."""
    return packages([name], distribution)[0]


def root_system():
    """The root's system, its point release as base-files writes it (13.2),
    and the two as a purl's distro (debian-13.2)."""
    with open("/etc/os-release", encoding="utf-8") as lines:
        system = re.search(r"^ID=(\S+)$", lines.read(), re.M).group(1)
    with open("/etc/debian_version", encoding="utf-8") as lines:
        point = lines.read().strip()
    return system, point, f"{system}-{point}"


def trivy_id(found):
    """The identity that Trivy gives the package, its aquasecurity:trivy:PkgID,
    which tells one architecture's from another's: without it, Trivy makes it
    of the name and version alone (pkg/sbom/io/decode.go, decodePackage), and
    keeps one package of each (pkg/fanal/applier/docker.go, lo.UniqBy)."""
    return f"{found['name']}:{found['arch']}@{found['version']}"


def make(doc, folder, version, commit, epoch, tools, files, builds):
    # The point release, as base-files writes it (13.2): Trivy's reader takes
    # the operating system from the component of that type, its family from
    # the name and its release from the version, and matches only the deb
    # packages that hang under it in dependencies; its own documents write
    # the purl's distro as debian-13.2.
    system, point, distribution = root_system()
    about = fields(os.path.join(SOURCE, "packaging", "package.txt"))
    publisher = {"name": os.environ.get("EVENS_PUBLISHER") or about["Publisher"], "url": [about["Homepage"]]}
    ours = [{"license": {"id": about["License"]}}]
    with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as lines:
        copyright = next(line.strip() for line in lines if line.startswith("Copyright"))
    licences = runtimes()
    components, dependencies, libraries = [], [], {}
    for name in files:
        with open(os.path.join(folder, name), "rb") as file:
            components.append({"type": "file", "bom-ref": f"file:{name}", "name": name, "supplier": publisher,
                               "hashes": [{"alg": "SHA-256", "content": sha256(file.read())}]})
        index = image_index(os.path.join(folder, name))
        if index:
            components[-1]["components"] = [{
                "type": "container", "bom-ref": f"image:{index}", "name": "evens", "version": version,
                "supplier": publisher,
                "description": "the image index of evens's container images, by whose digest registries name it",
                "hashes": [{"alg": "SHA-256", "content": index}], "licenses": [{"expression": about["License"]}],
                "copyright": copyright, "purl": f"pkg:oci/evens@sha256%3A{index}?tag={version}"}]
    programs = []
    for target, held_in, build, program in builds:
        with open(os.path.join(build, program), "rb") as file:
            digest = sha256(file.read())
        needs = []
        for path in linked(os.path.join(build, "evens.map")):
            found = package(owner(path), distribution)
            licence = next((l for p, l in licences if re.fullmatch(re.escape(p).replace(r"\*", ".*"), found["source"])), None)
            if licence is None:
                sys.exit(f"bom: packaging/runtimes.txt has no licence for {found['source']}, which {path} is of")
            # Its purl without upstream=, which can hold a %40 that
            # cdx-validate refuses in a reference.
            ref = purl(found["name"], found["version"], {"arch": found["arch"], "distro": distribution})
            libraries[ref] = {"type": "library", "bom-ref": ref, "supplier": DEBIAN, "name": found["name"],
                              "version": found["version"], "hashes": found["hashes"],
                              "licenses": [{"expression": licence}], "purl": found["purl"],
                              "pedigree": {"ancestors": [{"type": "library", "name": found["source"],
                                                          "version": found["source_version"],
                                                          "purl": found["source_purl"]}]},
                              "properties": [{"name": "aquasecurity:trivy:PkgID", "value": trivy_id(found)}]
                              + source_properties(found["source"], found["source_version"])}
            if ref not in needs:
                needs.append(ref)
        ref = f"program:{target}"
        programs.append((target, held_in, {"type": "application", "bom-ref": ref, "supplier": publisher,
                                           "name": program, "version": version,
                                           "description": f"evens for the target {target}",
                                           "hashes": [{"alg": "SHA-256", "content": digest}],
                                           "licenses": [{"expression": about["License"]}], "copyright": copyright,
                                           "purl": f"pkg:generic/evens@{version}?target={target}"}))
        dependencies.append({"ref": ref, "dependsOn": sorted(needs)})
    # Each program sits in its target's archive.
    for _, held_in, program in programs:
        archive = next(c for c in components if c["name"] == held_in)
        archive["components"] = [program]
    # An image holds the program of each Linux target.
    held = sorted(f"program:{t}" for t, _, _ in programs if system_of(t) == "Linux")
    images = [{"ref": c["components"][0]["bom-ref"], "dependsOn": held} for c in components
              if c.get("components") and c["components"][0]["type"] == "container"]
    made = packages(sorted(set(tools.split())), distribution)
    system_ref = f"os:{distribution}"
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        # A version 5 UUID (RFC 4122) of the commit and the version: the same
        # for every make of the release.
        "serialNumber": uuid.uuid5(uuid.NAMESPACE_URL, f"evens:{commit}:{version}").urn,
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
            "tools": {"components": [{"type": "application", "name": "bom.py", "version": commit,
                                      "description": "tools/root/bom.py of evens, at the release's commit",
                                      "supplier": publisher}]},
            "supplier": publisher,
            "manufacturer": publisher,
            "component": {
                "type": "application", "bom-ref": "evens", "name": "evens", "version": version,
                "description": about["Summary"], "supplier": publisher,
                "purl": f"pkg:generic/evens@{version}",
                "licenses": ours,
                "externalReferences": [{"type": "website", "url": about["Homepage"]}],
                "pedigree": {"commits": [{"uid": commit}]},
            },
        },
        "components": components + [{
            "type": "operating-system", "bom-ref": system_ref, "name": system, "version": point,
            "supplier": DEBIAN,
            "cpe": f"cpe:2.3:o:debian:debian_linux:{point}:*:*:*:*:*:*:*",
        }] + [libraries[ref] for ref in sorted(libraries)],
        "dependencies": [{"ref": "evens", "dependsOn": [f"program:{t}" for t, _, _ in programs]}]
        + dependencies + images + [{"ref": system_ref, "dependsOn": sorted(libraries)}]
        + [{"ref": ref, "dependsOn": []} for ref in sorted(libraries)],
        "formulation": [{
            "bom-ref": "build",
            "components": [{"type": "application", "bom-ref": f"tool:{p['name']}:{p['arch']}", "supplier": DEBIAN,
                            "name": p["name"], "version": p["version"], "hashes": p["hashes"], "purl": p["purl"]}
                           for p in made],
        }],
    }
    with open(doc, "w", encoding="utf-8") as out:
        json.dump(document, out, indent=2, ensure_ascii=False)
        out.write("\n")


def system_of(target):
    """The system of TARGET, a row of cmake/targets.txt."""
    with open(os.path.join(SOURCE, "cmake", "targets.txt"), encoding="utf-8") as rows:
        rows = [row.split() for row in rows if row.strip() and not row.startswith("#")]
    return next(row["system"] for row in (dict(zip(rows[0], cells)) for cells in rows[1:]) if row["name"] == target)


def image_index(path):
    """The SHA-256 of the image index that the OCI image layout archive PATH
    tags, or None if PATH is none."""
    if not path.endswith(".tar"):
        return None
    with tarfile.open(path) as archive:
        top = json.load(archive.extractfile("index.json"))
    return top["manifests"][0]["digest"].removeprefix("sha256:")


def program_in(path, name):
    """The program NAME that the archive PATH holds."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as archive:
            return archive.read(next(n for n in archive.namelist() if n.endswith(f"/{name}")))
    with tarfile.open(path) as archive:
        member = next(m for m in archive.getmembers() if m.isfile() and m.name.endswith(f"/bin/{name}"))
        return archive.extractfile(member).read()


def check(doc, folder, record):
    from cyclonedx.schema import SchemaVersion
    from cyclonedx.validation.json import JsonStrictValidator
    from license_expression import ExpressionError, get_spdx_licensing
    from packageurl import PackageURL

    with open(doc, encoding="utf-8") as file:
        bom = file.read()
    problems = []
    error = JsonStrictValidator(SchemaVersion.V1_6).validate_str(bom)
    if error is not None:
        problems.append(f"it is not valid CycloneDX 1.6: {error}")
    document = json.loads(bom)
    everything = []

    def walk(components):
        for component in components:
            everything.append(component)
            walk(component.get("components", []))

    walk(document.get("components", []))
    walk(document.get("formulation", [{}])[0].get("components", []))
    licensing = get_spdx_licensing()
    with open(record, encoding="utf-8") as file:
        text = file.read()
    named = set(re.findall(r"^ (\S+) \(= ([^)]*)\)", text, re.M))
    record_fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", text, re.M))
    native = record_fields["Build-Architecture"]
    system, point = record_fields["Build-Origin"], record_fields["Build-Release"]
    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"evens:{record_fields['Commit']}:{record_fields['Version']}").urn
    if document.get("serialNumber") != serial:
        problems.append(f"its serialNumber is not {serial}, made of the commit and the version")
    systems = [c for c in document.get("components", []) if c.get("type") == "operating-system"]
    if [(c.get("name"), c.get("version")) for c in systems] != [(system, point)]:
        problems.append(f"it has no one operating-system component of {system} {point}")
    under = next((d.get("dependsOn", []) for d in document.get("dependencies", [])
                  if systems and d.get("ref") == systems[0].get("bom-ref")), [])
    for component in everything:
        for licence in component.get("licenses", []):
            expression = licence.get("expression", "")
            # SPDX names a licence of its list by its id, and any other by a LicenseRef-.
            try:
                unknown = licensing.unknown_license_keys(licensing.parse(expression, validate=False, strict=True))
            except ExpressionError:
                unknown = [expression]
            if not expression or [key for key in unknown if not key.startswith("LicenseRef-")]:
                problems.append(f"{component['name']}: {expression!r} is no SPDX licence expression")
        if "purl" in component:
            try:
                url = PackageURL.from_string(component["purl"])
            except ValueError as why:
                problems.append(f"{component['name']}: {component['purl']!r} is no package URL: {why}")
                continue
            if url.type != "deb":
                continue
            arch = url.qualifiers.get("arch")
            key = url.name if arch in ("all", native) else f"{url.name}:{arch}"
            if (key, url.version) not in named:
                problems.append(f"{component['name']}: the record names no {key} {url.version}")
            if url.qualifiers.get("distro") != f"{system}-{point}":
                problems.append(f"{component['name']}: its distro is not {system}-{point}")
            deb = {"alg": "SHA-256", "content": deb_sha256(url.name, url.version, arch)}
            if (component.get("hashes") or [{}])[0] != deb:
                problems.append(f"{component['name']}: its SHA-256 is not that of the .deb that the root installed")
            if component["type"] == "library":
                # The source, as the purl, the ancestor and Trivy's properties
                # name it. Grype takes the source's name and version from
                # upstream=, or, where it names no version, the binary's
                # (grype/pkg/package.go, handleDefaultUpstream;
                # grype/pkg/upstream_package.go, UpstreamPackages).
                ancestors = component.get("pedigree", {}).get("ancestors", [{}])
                source = PackageURL.from_string(ancestors[0].get("purl", "pkg:deb/debian/none"))
                name, _, grype = url.qualifiers.get("upstream", "").partition("@")
                trivy = [p for p in component.get("properties", []) if p.get("name") != "aquasecurity:trivy:PkgID"]
                if name != source.name or trivy != source_properties(source.name, source.version):
                    problems.append(f"{component['name']}: its source package is not named the same in each place")
                if (grype or url.version) != source.version:
                    problems.append(f"{component['name']}: Grype would match the advisories of its source, "
                                    f"{source.name} {source.version}, against {grype or url.version}")
                if component["bom-ref"] not in under:
                    problems.append(f"{component['name']}: it is not under the operating-system component")
        if component["type"] == "file":
            path = os.path.join(folder, component["name"])
            if not os.path.isfile(path):
                problems.append(f"{component['name']}: no such file in the release")
                continue
            with open(path, "rb") as file:
                if component["hashes"][0]["content"] != sha256(file.read()):
                    problems.append(f"{component['name']}: its SHA-256 is not the file's")
            for program in component.get("components", []):
                image = program["type"] == "container"
                if program["hashes"][0]["content"] != (image_index(path) if image else sha256(program_in(path, program["name"]))):
                    problems.append(f"{program['bom-ref']}: its SHA-256 is not that of the "
                                    f"{'image index' if image else 'program'} in {component['name']}")
    # Each component names who supplies it, as Trivy reads it, by name
    # (pkg/sbom/cyclonedx/unmarshal.go, unmarshalSupplier).
    for component in everything:
        if not component.get("supplier", {}).get("name"):
            problems.append(f"{component.get('bom-ref', component.get('name'))}: it names no supplier")
    # Each package is one for the scanners: Grype knows it by its bom-ref
    # (syft/format/internal/cyclonedxutil/helpers/decoder.go, collectPackages),
    # and Trivy by its PkgID, or else its name and version
    # (pkg/sbom/io/decode.go, decodePackage), keeping one of each
    # (pkg/fanal/applier/docker.go, lo.UniqBy).
    packages = [c for c in document.get("components", []) if c.get("type") == "library"]
    for who, key in (("Grype", lambda c: c["bom-ref"]),
                     ("Trivy", lambda c: next((p["value"] for p in c.get("properties", [])
                                               if p["name"] == "aquasecurity:trivy:PkgID"),
                                              f"{c.get('name')}@{c.get('version', '')}"))):
        seen = {}
        for component in packages:
            if key(component) in seen:
                problems.append(f"{component['bom-ref']}: {who} takes it and {seen[key(component)]} for one package")
            seen.setdefault(key(component), component["bom-ref"])
    if problems:
        sys.exit("\n".join(f"bom: {doc}: {p}" for p in problems))


if __name__ == "__main__":
    if sys.argv[1:2] == ["make"] and "--" in sys.argv:
        split = sys.argv.index("--")
        doc, folder, version, commit, epoch, tools, *files = sys.argv[2:split]
        builds = [arg.split("=", 3) for arg in sys.argv[split + 1:]]
        make(doc, folder, version, commit, epoch, tools, files, builds)
    elif sys.argv[1:2] == ["check"] and len(sys.argv) == 5:
        check(*sys.argv[2:])
    else:
        sys.exit(__doc__)
