"""Checks winget's manifest that make wrote in RELEASE, as winget and
winget-pkgs read it, with no network: each file is where winget-pkgs wants
it and named so, by the record's identifier and VERSION; starts with the
schema line that winget checks; is valid by winget's own schema of its kind
at 1.12.0 (tests/winget), and holds only strings; all are of VERSION and of
the identifier and publisher that the record names; the addresses are
https; the installer is of the machine's scope, is the release's by its
address, SHA-256, product and upgrade codes, takes --location as
INSTALLDIR, and comes first, which keeps it winget's choice; the zip is the
release's, has no scope, and holds the program of the portable command
evens.
Usage: python3 check.py RELEASE FILES VERSION COMMIT EPOCH URL"""
import hashlib
import json
import os
import re
import subprocess
import sys
import zipfile

import jsonschema
import yaml

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "tools", "lib"))
from layout import listed

SCHEMAS = os.path.join(SOURCE, "tests", "winget")
ROLES = {"winget-version": ("version", ".yaml"), "winget-installer": ("installer", ".installer.yaml"),
         "winget-locale": ("defaultLocale", ".locale.en-US.yaml")}


def strings(problem, name, node, where=""):
    """Every field that these manifests use is a string in winget's
    schemas: YAML must read each as one, not 1.10 as the number 1.1."""
    if isinstance(node, dict):
        for key, value in node.items():
            strings(problem, name, value, f"{where}.{key}")
    elif isinstance(node, list):
        for value in node:
            strings(problem, name, value, f"{where}[]")
    elif not isinstance(node, str):
        problem(f"{name}: {where[1:]} is {node!r}, not a string")


def header(problem, name, line, kind, version):
    """The schema line as winget reads it (ManifestSchemaValidation.cpp):
    after the #, YAML whose yaml-language-server is $schema= and the $id of
    the schema of its kind and version, in any case, whose name, by
    winget's pattern, is of that kind and version."""
    path = os.path.join(SCHEMAS, f"manifest.{kind}.{version}.json")
    if not os.path.exists(path):
        return problem(f"{name}: manifest version {version} is not 1.12.0, which winget-pkgs takes and tests/winget holds")
    with open(path, encoding="utf-8") as text:
        schema = json.load(text)
    try:
        value = yaml.safe_load(line[1:].strip()) if line.startswith("#") else None
    except yaml.YAMLError:
        value = None
    value = value.get("yaml-language-server") if isinstance(value, dict) else None
    named = re.search(r"winget-manifest\.(\w+)\.([\d.]+)\.schema\.json$", value or "")
    if not named or (named.group(1).lower(), named.group(2)) != (kind.lower(), version) or \
            value.lower() != f"$schema={schema['$id']}".lower():
        problem(f"{name}: its first line is not the schema line of {kind} {version}, but {line.strip()!r}")
    return schema


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest().upper()


def check(release, files, version, url):
    problems = []
    problem = problems.append
    named = {line["role"]: line["name"] for line in reversed(listed(files))}
    if "winget-version" not in named:
        return []
    with open(os.path.join(release, named["record"]), encoding="utf-8") as record:
        fields = dict(line.rstrip("\n").split(": ", 1) for line in record if ": " in line and line[0] != " ")
    url, identifier = url.rstrip("/"), fields.get("Package-Identifier", "")
    if not url.startswith("https://"):
        problem(f"the manifests name {url}, and winget-pkgs takes only https addresses")
    # winget-pkgs' folder: the identifier's first letter in lower case, each
    # of its parts, and the version (its doc/Authoring.md).
    folder = "/".join(["winget/manifests", identifier[:1].lower(), *identifier.split("."), version])
    kinds = {}
    for role, (kind, ending) in ROLES.items():
        name = named[role]
        if name != f"{folder}/{identifier}{ending}":
            problem(f"{name} is not {folder}/{identifier}{ending}, where winget-pkgs wants it")
        with open(os.path.join(release, name), encoding="utf-8") as text:
            first = text.readline()
            text.seek(0)
            document = yaml.safe_load(text)
        strings(problem, name, document)
        schema = header(problem, name, first, kind, document.get("ManifestVersion"))
        if schema:
            for error in jsonschema.Draft7Validator(schema).iter_errors(document):
                problem(f"{name}: by winget's schema, {'.'.join(map(str, error.absolute_path)) or 'it'}: {error.message}")
        if document.get("ManifestType") != kind:
            problem(f"{name}: it is of the kind {document.get('ManifestType')}, not {kind}")
        if document.get("PackageVersion") != version:
            problem(f"{name}: the version is {document.get('PackageVersion')!r}, not {version!r}")
        if document.get("PackageIdentifier") != identifier:
            problem(f"{name}: the identifier is {document.get('PackageIdentifier')}, not the record's")
        kinds[kind] = document
    locale = kinds["defaultLocale"]
    if kinds["version"].get("DefaultLocale") != locale.get("PackageLocale"):
        problem("the default locale is not the one that the locale file is of")
    if locale.get("Publisher") != fields.get("Publisher"):
        problem(f"the publisher is {locale.get('Publisher')}, not the record's")
    for field in ("PackageName", "License", "ShortDescription", "PackageUrl", "PublisherUrl", "LicenseUrl"):
        if not locale.get(field):
            problem(f"the locale file has no {field}")
    manifest = kinds["installer"]
    if "evens" not in manifest.get("Commands", []):
        problem("the installers' Commands do not name evens")
    listed_installers = manifest.get("Installers", [])
    installers = {i.get("InstallerType"): i for i in listed_installers}
    if sorted(installers) != ["msi", "zip"] or len(listed_installers) != 2:
        problem(f"the installers are {[i.get('InstallerType') for i in listed_installers]}, not the msi and the zip")
        return problems
    for kind, installer in installers.items():
        path = os.path.join(release, named[kind])
        if installer.get("InstallerUrl") != f"{url}/{named[kind]}":
            problem(f"the {kind}'s address is {installer.get('InstallerUrl')}, not {url}/{named[kind]}")
        if installer.get("InstallerSha256") != sha256(path):
            problem(f"the {kind}'s SHA-256 is not {named[kind]}'s")
        if installer.get("Architecture") != "x64":
            problem(f"the {kind} is not for x64")
        if "InstallerLocale" in installer:
            problem(f"the {kind} has an InstallerLocale")
    msi, portable = installers["msi"], installers["zip"]
    properties = subprocess.run(["msiinfo", "export", os.path.join(release, named["msi"]), "Property"],
                                check=True, capture_output=True, text=True).stdout
    codes = dict(line.split("\t", 1) for line in properties.replace("\r", "").splitlines() if "\t" in line)
    if msi.get("ProductCode") != codes.get("ProductCode"):
        problem(f"the installer's product code is {msi.get('ProductCode')}, not its own, {codes.get('ProductCode')}")
    # The upgrade code ties an installed version to the next one, whose
    # product code is another.
    if [e.get("UpgradeCode") for e in msi.get("AppsAndFeaturesEntries", [])] != [codes.get("UpgradeCode")]:
        problem(f"the installer's AppsAndFeaturesEntries do not give its upgrade code, {codes.get('UpgradeCode')}")
    # winget puts the folder of --location where the switch says <INSTALLPATH>
    # (winget-pkgs' doc/manifest/schema/1.12.0/installer.md, InstallerSwitches).
    if msi.get("InstallerSwitches", {}).get("InstallLocation") != 'INSTALLDIR="<INSTALLPATH>"':
        problem("the installer does not take the folder of --location as INSTALLDIR")
    # winget installs the first installer that applies, unless a later one
    # is better by one of its comparators (winget-cli's
    # ManifestComparator.cpp, GetPreferredInstaller and IsFirstBetter):
    # the default scope preference is the user's, and neither is of the
    # user's scope (the zip has none, and winget warns that a portable one
    # takes none; the installer is the machine's), nor of a locale, and
    # both are for x64; winget 1.29 prefers an msi to a portable by type,
    # and earlier ones by nothing. So the installer is winget's choice
    # because it comes first.
    if "Scope" in portable or msi.get("Scope") != "machine":
        problem("the zip has a Scope, or the installer is not of the machine's")
    if listed_installers[0] is not msi:
        problem("the zip comes before the installer, and winget, which takes the first of two that tie, would install it")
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
