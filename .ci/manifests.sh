#!/usr/bin/env bash
# The release's winget and Scoop manifests, as they would be submitted, read
# the way winget and Scoop read them, from the folder where the release and
# its successors are published (by .ci/apt-and-dnf.sh), served on 127.0.0.1:
# each parses and says what its kind must; every address names a file that
# is served, with the checksum that the manifest gives; the zip holds the
# program that they name; Scoop's checkver finds the newest version in the
# file that it reads, and its autoupdate the zip of that version. The
# manifests of that newest version, which has two parts (1.1), as
# .ci/apt-and-dnf.sh made it, keep the type of every field.
# Usage: bash .ci/manifests.sh RELEASE VERSION WWW URL
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 www=$3 url=$4
windows=$(windows_target)
echo "== The winget and Scoop manifests of $version, as published"
manifest() { echo "$release/$(release_file "$1" "$version" url "$windows")"; }
newest=$(cat "$www/evens/$(release_file latest "$version" url "$windows")")
[ "$(echo "$newest" | tr -cd .)" = . ] || fail "the newest release, $newest, is not of two parts"
python3 - "$version" "$url" "$newest" \
    "$(manifest winget-version)" "$(manifest winget-installer)" "$(manifest winget-locale)" "$(manifest scoop)" \
    "$www/evens/releases/$newest/$(release_file winget-version "$newest" url "$windows")" \
    "$www/evens/releases/$newest/$(release_file winget-installer "$newest" url "$windows")" \
    "$www/evens/releases/$newest/$(release_file winget-locale "$newest" url "$windows")" <<'END'
import hashlib
import io
import json
import re
import sys
import urllib.request
import zipfile

import yaml

version, url, newest, *paths = sys.argv[1:]
problems = []


def served(address, sha256):
    """The file at ADDRESS, which must be the release's and have the checksum SHA256."""
    if not address.startswith(url + "/"):
        problems.append(f"{address} is not an address of the release, {url}")
    data = urllib.request.urlopen(address).read()
    if hashlib.sha256(data).hexdigest() != sha256.lower():
        problems.append(f"{address} is not the file whose SHA-256 is {sha256}")
    return data


def program(data, path):
    if path not in zipfile.ZipFile(io.BytesIO(data)).namelist():
        problems.append(f"the zip holds no {path}")


def strings(path, node, where=""):
    """Every field that these manifests use is a string in winget's 1.6.0
    schemas (schemas/JSON/manifests/v1.6.0/ of microsoft/winget-cli):
    YAML must read each as one, not 1.10 as the number 1.1."""
    if isinstance(node, dict):
        for key, value in node.items():
            strings(path, value, f"{where}.{key}")
    elif isinstance(node, list):
        for value in node:
            strings(path, value, f"{where}[]")
    elif not isinstance(node, str):
        problems.append(f"{path}: {where[1:]} is {node!r}, not a string")


for path in paths[:3] + paths[4:]:
    strings(path, yaml.safe_load(open(path, encoding="utf-8")))
if yaml.safe_load(open(paths[4], encoding="utf-8"))["PackageVersion"] != newest:
    problems.append(f"{paths[4]} is not of {newest}")
kinds = {}
for path in paths[:3]:
    document = yaml.safe_load(open(path, encoding="utf-8"))
    kinds[document["ManifestType"]] = document
    if tuple(map(int, document["ManifestVersion"].split("."))) < (1, 6, 0):
        problems.append(f"{path}: manifest version {document['ManifestVersion']} is older than 1.6.0")
    if document["PackageVersion"] != version:
        problems.append(f"{path}: the version is {document['PackageVersion']}, not {version}")
if sorted(kinds) != ["defaultLocale", "installer", "version"]:
    problems.append(f"the winget manifest's files are {sorted(kinds)}")
if len({d["PackageIdentifier"] for d in kinds.values()}) != 1:
    problems.append("the winget manifest's files name different packages")
if kinds["version"]["DefaultLocale"] != kinds["defaultLocale"]["PackageLocale"]:
    problems.append("the default locale is not the one that the locale file is of")
for field in ("Publisher", "PackageName", "License", "ShortDescription"):
    if not kinds["defaultLocale"].get(field):
        problems.append(f"the locale file has no {field}")
installers = {i["InstallerType"]: i for i in kinds["installer"]["Installers"]}
if sorted(installers) != ["msi", "zip"]:
    problems.append(f"the installers are {sorted(installers)}, not the msi and the zip")
if not re.fullmatch(r"\{[0-9A-F-]{36}\}", installers["msi"].get("ProductCode", "")):
    problems.append("the msi installer has no product code")
served(installers["msi"]["InstallerUrl"], installers["msi"]["InstallerSha256"])
# winget puts the folder of --location where the switch says <INSTALLPATH>
# (winget-pkgs' doc/manifest/schema/1.6.0/installer.md, InstallerSwitches).
if installers["msi"].get("InstallerSwitches", {}).get("InstallLocation") != 'INSTALLDIR="<INSTALLPATH>"':
    problems.append("the msi installer does not take the folder of --location as INSTALLDIR")
zip_installer = installers["zip"]
# winget takes the user's scope before the machine's when it may choose, and
# warns that Scope is not supported for InstallerType portable: the zip has
# none, so that the installer is the one that winget install takes.
if "Scope" in zip_installer or installers["msi"].get("Scope") != "machine":
    problems.append("the zip has a Scope, or the installer is not of the machine's")
nested = zip_installer["NestedInstallerFiles"]
if zip_installer.get("NestedInstallerType") != "portable" or [n.get("PortableCommandAlias") for n in nested] != ["evens"]:
    problems.append("the zip is not a portable installer of the command evens")
data = served(zip_installer["InstallerUrl"], zip_installer["InstallerSha256"])
program(data, nested[0]["RelativeFilePath"].replace("\\", "/"))

scoop = json.load(open(paths[3], encoding="utf-8"))
if scoop["version"] != version:
    problems.append(f"Scoop's manifest is of {scoop['version']}, not {version}")
# Scoop installs the zip of the machine's architecture: 64bit on x64.
x64 = scoop["architecture"]["64bit"]
if "url" in scoop or list(scoop["autoupdate"]) != ["architecture"]:
    problems.append("Scoop's manifest names its zip outside architecture.64bit")
program(served(x64["url"], x64["hash"]), f"{x64['extract_dir']}/{scoop['bin']}")
found = re.search(scoop["checkver"]["regex"], urllib.request.urlopen(scoop["checkver"]["url"]).read().decode())
if not found or found.group(1) != newest:
    problems.append(f"Scoop's checkver finds {found and found.group(1)}, not the newest version, {newest}")
else:
    update = scoop["autoupdate"]["architecture"]["64bit"]
    address = update["url"].replace("$version", newest)
    sums = urllib.request.urlopen(update["hash"]["url"].replace("$url", address)).read().decode()
    program(served(address, sums.split()[0]), f"{update['extract_dir'].replace('$version', newest)}/{scoop['bin']}")
if problems:
    sys.exit("\n".join(problems))
print(f"Both manifests name the release's files, and Scoop's checkver finds {newest}.")
END
