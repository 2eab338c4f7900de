"""Checks winget's manifest that make wrote in RELEASE, as winget reads it,
with no network: each file parses, is of its kind, at the schema version
that its first line names, and holds only strings; all are of VERSION and
of the identifier and publisher that the record names; the installer is of
the machine's scope, is the release's by its address, SHA-256 and product
code, and takes --location as INSTALLDIR; the zip is the release's, has no
scope, and holds the program of the portable command evens.
Usage: python3 check.py RELEASE FILES VERSION COMMIT EPOCH URL"""
import hashlib
import os
import re
import subprocess
import sys
import zipfile

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "lib"))
from layout import listed

ROLES = {"winget-version": "version", "winget-installer": "installer", "winget-locale": "defaultLocale"}


def strings(problem, name, node, where=""):
    """Every field that these manifests use is a string in winget's
    schemas (schemas/JSON/manifests/ of microsoft/winget-cli): YAML must
    read each as one, not 1.10 as the number 1.1."""
    if isinstance(node, dict):
        for key, value in node.items():
            strings(problem, name, value, f"{where}.{key}")
    elif isinstance(node, list):
        for value in node:
            strings(problem, name, value, f"{where}[]")
    elif not isinstance(node, str):
        problem(f"{name}: {where[1:]} is {node!r}, not a string")


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest().upper()


def check(release, files, version, url):
    problems = []
    problem = problems.append
    lines = listed(files)
    named = {line["role"]: line["name"] for line in reversed(lines)}
    if "winget-version" not in named:
        return []
    with open(os.path.join(release, named["record"]), encoding="utf-8") as record:
        fields = dict(line.rstrip("\n").split(": ", 1) for line in record if ": " in line and line[0] != " ")
    url = url.rstrip("/")
    kinds = {}
    for role, kind in ROLES.items():
        name = named[role]
        with open(os.path.join(release, name), encoding="utf-8") as text:
            first = text.readline()
            text.seek(0)
            document = yaml.safe_load(text)
        strings(problem, name, document)
        schema = re.fullmatch(r"# yaml-language-server: \$schema=https://aka\.ms/winget-manifest\.(\w+)\.([\d.]+)\.schema\.json\n", first)
        if not schema or schema.groups() != (kind, document.get("ManifestVersion")):
            problem(f"{name}: its first line does not name the schema of its kind and version, {kind} {document.get('ManifestVersion')}")
        elif tuple(map(int, schema.group(2).split("."))) < (1, 6, 0):
            problem(f"{name}: manifest version {schema.group(2)} is older than 1.6.0")
        if document.get("ManifestType") != kind:
            problem(f"{name}: it is of the kind {document.get('ManifestType')}, not {kind}")
        if document.get("PackageVersion") != version:
            problem(f"{name}: the version is {document.get('PackageVersion')!r}, not {version!r}")
        if document.get("PackageIdentifier") != fields.get("Package-Identifier"):
            problem(f"{name}: the identifier is {document.get('PackageIdentifier')}, not the record's")
        kinds[kind] = document
    if len({d.get("ManifestVersion") for d in kinds.values()}) != 1:
        problem("the manifest's files are of different schema versions")
    locale = kinds["defaultLocale"]
    if kinds["version"].get("DefaultLocale") != locale.get("PackageLocale"):
        problem("the default locale is not the one that the locale file is of")
    if locale.get("Publisher") != fields.get("Publisher"):
        problem(f"the publisher is {locale.get('Publisher')}, not the record's")
    for field in ("PackageName", "License", "ShortDescription", "PackageUrl"):
        if not locale.get(field):
            problem(f"the locale file has no {field}")
    installers = {i.get("InstallerType"): i for i in kinds["installer"].get("Installers", [])}
    if sorted(installers) != ["msi", "zip"]:
        problem(f"the installers are {sorted(installers)}, not the msi and the zip")
        return problems
    for kind, installer in installers.items():
        path = os.path.join(release, named[kind])
        if installer.get("InstallerUrl") != f"{url}/{named[kind]}":
            problem(f"the {kind}'s address is {installer.get('InstallerUrl')}, not {url}/{named[kind]}")
        if installer.get("InstallerSha256") != sha256(path):
            problem(f"the {kind}'s SHA-256 is not {named[kind]}'s")
        if installer.get("Architecture") != "x64":
            problem(f"the {kind} is not for x64")
    msi, portable = installers["msi"], installers["zip"]
    properties = subprocess.run(["msiinfo", "export", os.path.join(release, named["msi"]), "Property"],
                                check=True, capture_output=True, text=True).stdout
    product = [line.split("\t")[1] for line in properties.replace("\r", "").splitlines() if line.startswith("ProductCode\t")]
    if not re.fullmatch(r"\{[0-9A-F-]{36}\}", msi.get("ProductCode", "")) or [msi["ProductCode"]] != product:
        problem(f"the installer's product code is {msi.get('ProductCode')}, not its own, {product}")
    # winget puts the folder of --location where the switch says <INSTALLPATH>
    # (winget-pkgs' doc/manifest/schema/1.6.0/installer.md, InstallerSwitches).
    if msi.get("InstallerSwitches", {}).get("InstallLocation") != 'INSTALLDIR="<INSTALLPATH>"':
        problem("the installer does not take the folder of --location as INSTALLDIR")
    # winget takes the user's scope before the machine's when it may choose, and
    # warns that Scope is not supported for InstallerType portable: the zip has
    # none, so that the installer is the one that winget install takes.
    if "Scope" in portable or msi.get("Scope") != "machine":
        problem("the zip has a Scope, or the installer is not of the machine's")
    nested = portable.get("NestedInstallerFiles", [])
    if portable.get("NestedInstallerType") != "portable" or [n.get("PortableCommandAlias") for n in nested] != ["evens"]:
        problem("the zip is not a portable installer of the command evens")
    elif nested[0].get("RelativeFilePath", "").replace("\\", "/") not in zipfile.ZipFile(os.path.join(release, named["zip"])).namelist():
        problem(f"the zip holds no {nested[0].get('RelativeFilePath')}")
    return problems


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    release, files, version, _, _, url = sys.argv[1:]
    try:
        found = check(release, files, version, url)
    except (OSError, ValueError, KeyError, TypeError, AttributeError, IndexError, yaml.YAMLError,
            zipfile.BadZipFile, subprocess.CalledProcessError) as why:
        found = [f"{why}"]
    if found:
        sys.exit("\n".join(f"winget: {p}" for p in found))
