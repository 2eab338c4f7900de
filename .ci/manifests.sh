#!/usr/bin/env bash
# The release's winget and Scoop manifests, as they would be submitted, read
# the way winget and Scoop read them, from the folder where the release and
# its successors are published (by .ci/apt-and-dnf.sh), served on 127.0.0.1:
# every address names a file that is served, with the checksum that the
# manifest gives; Scoop's checkver finds the newest version in the file that
# it reads, and its autoupdate the zip of that version, which holds the
# program. The manifests of that newest version, which has two parts (1.1),
# as .ci/apt-and-dnf.sh made it, are as their formats' checks want them,
# which keep the type of every field. What the manifests of the release
# itself hold, with no network, their formats' checks read
# (.ci/release-files.sh).
# Usage: bash .ci/manifests.sh RELEASE VERSION WWW URL
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 www=$3 url=$4
windows=$(windows_target)
echo "== The winget and Scoop manifests of $version, as published"
newest=$(cat "$www/evens/$(release_file latest "$version" url "$windows")")
[ "$(echo "$newest" | tr -cd .)" = . ] || fail "the newest release, $newest, is not of two parts"
# The newest release's manifests, as served, by their formats' checks.
served=$www/evens/releases/$newest
record=$served/$(release_file record "$newest" "")
read -r -a targets <<<"$(field "$record" Build-Targets)"
layout_files "$newest" "$(layout_has "$record")" "${targets[@]}" >"$work/files"
for packer in $(layout_get "$(cat "$work/files")" packer role="winget-version|winget-installer|winget-locale|scoop" | sort -u); do
    sh "packaging/formats/$packer/check" "$served" "$work/files" "$newest" "$(field "$record" Commit)" \
        "$(field "$record" Source-Date-Epoch)" "$(field "$record" Release-URL)"
done
files=$(layout_files "$version" url "$windows")
python3 - "$url" "$newest" "$release/$(layout_path winget-installer "$files")" "$release/$(layout_path scoop "$files")" <<'END'
import hashlib
import io
import json
import re
import sys
import urllib.request
import zipfile

import yaml

url, newest, installer, scoop = sys.argv[1:]
problems = []


def served(address, sha256):
    """The file at ADDRESS, which must be the release's and have the checksum SHA256."""
    if not address.startswith(url + "/"):
        problems.append(f"{address} is not an address of the release, {url}")
    data = urllib.request.urlopen(address).read()
    if hashlib.sha256(data).hexdigest() != sha256.lower():
        problems.append(f"{address} is not the file whose SHA-256 is {sha256}")
    return data


for each in yaml.safe_load(open(installer, encoding="utf-8"))["Installers"]:
    served(each["InstallerUrl"], each["InstallerSha256"])
scoop = json.load(open(scoop, encoding="utf-8"))
x64 = scoop["architecture"]["64bit"]
served(x64["url"], x64["hash"])
found = re.search(scoop["checkver"]["regex"], urllib.request.urlopen(scoop["checkver"]["url"]).read().decode())
if not found or found.group(1) != newest:
    problems.append(f"Scoop's checkver finds {found and found.group(1)}, not the newest version, {newest}")
else:
    update = scoop["autoupdate"]["architecture"]["64bit"]
    address = update["url"].replace("$version", newest)
    sums = urllib.request.urlopen(update["hash"]["url"].replace("$url", address)).read().decode()
    program = f"{update['extract_dir'].replace('$version', newest)}/{scoop['bin']}"
    if program not in zipfile.ZipFile(io.BytesIO(served(address, sums.split()[0]))).namelist():
        problems.append(f"the zip of {newest} holds no {program}")
if problems:
    sys.exit("\n".join(problems))
print(f"Both manifests name the release's files, and Scoop's checkver finds {newest}.")
END
