"""The release's bill of materials, a CycloneDX 1.6 document: made, and
checked, in the release's root by tools/lib/make-release.sh, from the source
root.

  python3 tools/lib/bom.py make DOC DIR VERSION COMMIT EPOCH TOOLS FILE... -- NAME=ARCHIVE=BUILD=PROGRAM...
      writes DOC: the release, evens itself; each FILE of the release folder
      DIR with its SHA-256, and in an OCI image layout archive the image
      index that it tags, by its digest; the program of each target NAME, PROGRAM, whose
      build BUILD holds it and the linker's map of it, inside its archive, the FILE ARCHIVE; what
      the linker put into each program, by the Debian package that holds
      it, with that package's version as the root holds it and its licence
      from packaging/runtimes.txt; and the Debian packages TOOLS (joined by
      spaces) that made it
  python3 tools/lib/bom.py check DOC DIR RECORD
      fails, saying why, unless DOC is valid CycloneDX 1.6, every licence
      and package URL in it is one, every file's, program's and image
      index's SHA-256 is that of the file in DIR and of the program or
      index in it, and every
      package that it names is the version that the build record RECORD
      names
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


def package(name, distribution):
    """A component for the installed Debian package NAME[:ARCH]."""
    lines = dpkg("-W", "-f", "${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}\n",
                 name).splitlines()
    if len(lines) > 1:  # NAME of the native architecture, of several installed
        native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True, text=True)
        lines = [line for line in lines if line.split("\t")[1] in ("all", native.stdout.strip())]
    name, arch, version, source, source_version = lines[0].split("\t")
    return {"name": name, "version": version, "arch": arch, "source": source, "source_version": source_version,
            "purl": purl(name, version, {"arch": arch, "distro": distribution, "upstream": source}),
            "source_purl": purl(source, source_version, {"arch": "source", "distro": distribution})}


def make(doc, folder, version, commit, epoch, tools, files, builds):
    # The point release, as base-files writes it (13.2): Trivy's reader takes
    # the operating system from the component of that type, its family from
    # the name and its release from the version, and matches only the deb
    # packages that hang under it in dependencies; its own documents write
    # the purl's distro as debian-13.2.
    with open("/etc/os-release", encoding="utf-8") as lines:
        system = re.search(r"^ID=(\S+)$", lines.read(), re.M).group(1)
    with open("/etc/debian_version", encoding="utf-8") as lines:
        point = lines.read().strip()
    distribution = f"{system}-{point}"
    about = fields(os.path.join(SOURCE, "packaging", "package.txt"))
    publisher = {"name": os.environ.get("EVENS_PUBLISHER") or about["Publisher"], "url": [about["Homepage"]]}
    ours = [{"license": {"id": about["License"]}}]
    with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as lines:
        copyright = next(line.strip() for line in lines if line.startswith("Copyright"))
    licences = runtimes()
    components, dependencies, libraries = [], [], {}
    for name in files:
        with open(os.path.join(folder, name), "rb") as file:
            components.append({"type": "file", "bom-ref": f"file:{name}", "name": name,
                               "hashes": [{"alg": "SHA-256", "content": sha256(file.read())}]})
        index = image_index(os.path.join(folder, name))
        if index:
            components[-1]["components"] = [{
                "type": "container", "bom-ref": f"image:{index}", "name": "evens", "version": version,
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
            ref = found["purl"]
            libraries[ref] = {"type": "library", "bom-ref": ref, "name": found["name"], "version": found["version"],
                              "licenses": [{"expression": licence}], "purl": ref,
                              "pedigree": {"ancestors": [{"type": "library", "name": found["source"],
                                                          "version": found["source_version"],
                                                          "purl": found["source_purl"]}]},
                              "properties": source_properties(found["source"], found["source_version"])}
            if ref not in needs:
                needs.append(ref)
        ref = f"program:{target}"
        programs.append((target, held_in, {"type": "application", "bom-ref": ref, "name": program,
                                           "version": version, "description": f"evens for the target {target}",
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
    made = [package(name, distribution) for name in sorted(set(tools.split()))]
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
                                      "description": "tools/lib/bom.py of evens, at the release's commit",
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
            "supplier": {"name": "The Debian Project", "url": ["https://www.debian.org"]},
            "cpe": f"cpe:2.3:o:debian:debian_linux:{point}:*:*:*:*:*:*:*",
        }] + [libraries[ref] for ref in sorted(libraries)],
        "dependencies": [{"ref": "evens", "dependsOn": [f"program:{t}" for t, _, _ in programs]}]
        + dependencies + images + [{"ref": system_ref, "dependsOn": sorted(libraries)}]
        + [{"ref": ref, "dependsOn": []} for ref in sorted(libraries)],
        "formulation": [{
            "bom-ref": "build",
            "components": [{"type": "application", "bom-ref": f"tool:{p['name']}:{p['arch']}", "name": p["name"],
                            "version": p["version"], "purl": p["purl"]} for p in made],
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
            if component["type"] == "library":
                # The source, as the purl, the ancestor and Trivy's properties name it.
                ancestors = component.get("pedigree", {}).get("ancestors", [{}])
                source = PackageURL.from_string(ancestors[0].get("purl", "pkg:deb/debian/none"))
                if url.qualifiers.get("upstream") != source.name or \
                        component.get("properties") != source_properties(source.name, source.version):
                    problems.append(f"{component['name']}: its source package is not named the same in each place")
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
