"""Checks a folder that tools/publish.sh serves, as apt and dnf read it: every
file that an index names is there, with the checksum that the index gives.
apt reads InRelease, then each index that it names by hash, and the packages
that those name; dnf reads repomd.xml, the data files that it names, and the
packages that the primary data names.
Usage: python3 .ci/served.py SERVED"""
import glob
import gzip
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

served = sys.argv[1]
problems = []


def read(path, sha256=None):
    """The bytes of the served PATH, or None, noting why, if it is missing or not SHA256's."""
    full = os.path.join(served, path)
    if not os.path.isfile(full):
        problems.append(f"{path} is named, but not served")
        return None
    with open(full, "rb") as file:
        data = file.read()
    if sha256 and hashlib.sha256(data).hexdigest() != sha256:
        problems.append(f"{path} is not the file that its index names")
        return None
    return data


for inrelease in glob.glob(os.path.join(served, "apt", "dists", "*", "InRelease")):
    suite = os.path.relpath(os.path.dirname(inrelease), served)
    text = open(inrelease, encoding="utf-8").read()
    if "Acquire-By-Hash: yes" not in text:
        problems.append(f"{suite}/InRelease does not say that its indexes are served by hash")
    sums = re.search(r"^SHA256:\n((?: .*\n)+)", text, re.M)
    for line in sums.group(1).splitlines() if sums else []:
        sha, _, name = line.split()
        if not name.endswith("/Packages"):
            continue
        data = read(os.path.join(suite, os.path.dirname(name), "by-hash", "SHA256", sha), sha)
        for stanza in (data or b"").decode().split("\n\n"):
            fields = dict(re.findall(r"^(Filename|SHA256): (\S+)$", stanza, re.M))
            if "Filename" in fields:
                read(os.path.join("apt", fields["Filename"]), fields["SHA256"])

repomd = os.path.join(served, "rpm", "repodata", "repomd.xml")
if os.path.isfile(repomd):
    ns = {"r": "http://linux.duke.edu/metadata/repo", "c": "http://linux.duke.edu/metadata/common"}
    for data in ET.parse(repomd).getroot().findall("r:data", ns):
        path = os.path.join("rpm", data.find("r:location", ns).get("href"))
        content = read(path, data.find("r:checksum", ns).text)
        if content is None or data.get("type") != "primary":
            continue
        for package in ET.fromstring(gzip.decompress(content)).findall("c:package", ns):
            read(os.path.join("rpm", package.find("c:location", ns).get("href")), package.find("c:checksum", ns).text)

if problems:
    sys.exit("\n".join(problems))
