#!/usr/bin/env bash
# The release's winget and Scoop manifests, as they would be submitted, read
# the way winget, winget-pkgs and Scoop read them, from the folder where the
# release and its successors are published (by .ci/apt-and-dnf.sh), served
# on 127.0.0.1. Scoop's: every address names a file that is served, with the
# checksum that the manifest gives; its checkver finds the newest version in
# the file that it reads, and its autoupdate the zip of that version, which
# holds the program; and the manifest of that newest version, which has two
# parts (1.1), as served, is as its format's check wants it, every field a
# string among the rest. The releases' address is http, and winget-pkgs
# takes https alone, so that they have no winget manifests: those of the
# release and of the newest version are made here as a release for an
# https address makes them, for the same folder served over https by a
# server of the part's own, under a throwaway certificate. Each is as its
# format's check wants it, by winget's own schemas among the rest; each of
# their addresses is served over https, to a client that trusts that
# certificate alone, with the checksum that the manifest gives; and a copy
# with its installers swapped fails the check, as do copies with one field
# changed: the schema line's host, the manifest version, the architecture,
# the scope, the command and the upgrade code. What the manifests of the
# release itself hold, with no network, their formats' checks read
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

echo "== winget's manifests of $version and $newest, made for the same folder served over https"
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/tls.key" -out "$work/tls.pem" -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
python3 -u -c 'import functools, http.server, ssl, sys
www, certificate, key = sys.argv[1:]
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                         functools.partial(http.server.SimpleHTTPRequestHandler, directory=www))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1])
server.serve_forever()' "$www" "$work/tls.pem" "$work/tls.key" >"$work/https.log" 2>&1 &
servers+=($!)
tries=100
until grep -q '^port ' "$work/https.log"; do
    tries=$((tries - 1))
    if [ $tries = 0 ] || ! kill -0 "${servers[-1]}"; then cat "$work/https.log" && fail "the https server did not start"; fi
    sleep 0.1
done
https=https://127.0.0.1:$(sed -n 's/^port //p' "$work/https.log")/evens
installers=()
for each in "$version" "$newest"; do
    made=$work/winget-$each from=$www/evens/releases/$each
    record=$from/$(release_file record "$each" "")
    layout_files "$each" "url,https,id=$(field "$record" Package-Identifier)" "$windows" >"$made.files"
    mkdir "$made"
    for role in msi zip record; do cp "$from/$(layout_path "$role" "$(cat "$made.files")")" "$made/"; done
    set -- "$made" "$made.files" "$each" "$(field "$record" Commit)" "$(field "$record" Source-Date-Epoch)" "$https"
    EVENS_PUBLISHER=$(field "$record" Publisher) EVENS_PACKAGE_ID=$(field "$record" Package-Identifier) \
        sh packaging/formats/winget/make "$@"
    sh packaging/formats/winget/check "$@"
    # The installers swapped: winget would take the zip.
    cp -r "$made" "$made-swapped"
    python3 -c 'import sys, yaml
path = sys.argv[1]
with open(path, encoding="utf-8") as text:
    first, manifest = text.readline(), yaml.safe_load(text)
manifest["Installers"].reverse()
with open(path, "w", encoding="utf-8") as text:
    text.write(first + yaml.safe_dump(manifest, sort_keys=False))' "$made-swapped/$(layout_path winget-installer "$(cat "$made.files")")"
    fails_saying "the zip comes before the installer" sh packaging/formats/winget/check "$made-swapped" "${@:2}"
    installers+=("$made/$(layout_path winget-installer "$(cat "$made.files")")")
done
# Copies of the first with one edit of the installer's file, as an attacker
# or a slip would make it, each of which the check refuses, saying why.
installer=$(layout_path winget-installer "$(cat "$work/winget-$version.files")")
while IFS='|' read -r edit said; do
    rm -rf "$work/edited" && cp -r "$work/winget-$version" "$work/edited"
    sed -i "$edit" "$work/edited/$installer"
    differ "$work/winget-$version/$installer" "$work/edited/$installer"
    fails_saying "$said" sh packaging/formats/winget/check "$work/edited" "$work/winget-$version.files" "$version" x 0 "$https"
done <<'END'
1s#https://aka.ms/#https://aka.ms.example.net/#|its first line is not the schema line of installer 1.12.0
s#1\.12\.0#1.6.0#g|manifest version 1.6.0 is not 1.12.0
0,/'x64'/s//'x65'/|by winget's schema, Installers.0.Architecture: 'x65' is not one of
s/^  Scope: 'machine'/  Scope: 'user'/|the installer is not of the machine's
s/^- 'evens'/- 'odds'/|the installers' Commands do not name evens
s/^  - UpgradeCode: '{/  - UpgradeCode: '{0/|AppsAndFeaturesEntries do not give its upgrade code
END

files=$(layout_files "$version" url "$windows")
python3 - "$url" "$newest" "$work/tls.pem" "$release/$(layout_path scoop "$files")" "${installers[@]}" <<'END'
import hashlib
import io
import json
import re
import ssl
import sys
import urllib.request
import zipfile

import yaml

url, newest, certificate, scoop, *installers = sys.argv[1:]
https = ssl.create_default_context(cafile=certificate)
problems = []


def served(address, sha256):
    """The file at ADDRESS, which must have the checksum SHA256."""
    data = urllib.request.urlopen(address, context=https if address.startswith("https:") else None).read()
    if hashlib.sha256(data).hexdigest() != sha256.lower():
        problems.append(f"{address} is not the file whose SHA-256 is {sha256}")
    return data


for installer in installers:
    for each in yaml.safe_load(open(installer, encoding="utf-8"))["Installers"]:
        if not each["InstallerUrl"].startswith("https://"):
            problems.append(f"{each['InstallerUrl']} is no https address")
        served(each["InstallerUrl"], each["InstallerSha256"])
scoop = json.load(open(scoop, encoding="utf-8"))
x64 = scoop["architecture"]["64bit"]
if not x64["url"].startswith(url + "/"):
    problems.append(f"{x64['url']} is not an address of the release, {url}")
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
print(f"winget's manifests name the files served over https, Scoop's those of the release, and its checkver finds {newest}.")
END
