"""Checks Scoop's manifest that make wrote in RELEASE, as Scoop reads it,
with no network: it is of VERSION; it names the release's zip by its
address and SHA-256 under architecture.64bit alone, and the program in it;
its checkver reads VERSION from the release's latest-version.txt; and its
autoupdate, given VERSION, makes the zip's address and folder again.
Usage: python3 check.py RELEASE FILES VERSION COMMIT EPOCH URL"""
import hashlib
import json
import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "lib"))
from layout import listed


def check(release, files, version, url):
    problems = []
    problem = problems.append
    named = {line["role"]: line["name"] for line in reversed(listed(files))}
    if "scoop" not in named:
        return []
    url, zip_name = url.rstrip("/"), named["zip"]
    with open(os.path.join(release, named["scoop"]), encoding="utf-8") as text:
        scoop = json.load(text)
    if scoop.get("version") != version:
        problem(f"the manifest is of {scoop.get('version')}, not {version}")
    # Scoop installs the zip of the machine's architecture: 64bit on x64.
    if "url" in scoop or list(scoop.get("architecture", {})) != ["64bit"] or list(scoop["autoupdate"]) != ["architecture"]:
        problem("the manifest names its zip outside architecture.64bit")
    x64 = scoop["architecture"]["64bit"]
    if x64.get("url") != f"{url}/{zip_name}":
        problem(f"the zip's address is {x64.get('url')}, not {url}/{zip_name}")
    with open(os.path.join(release, zip_name), "rb") as data:
        if x64.get("hash") != hashlib.sha256(data.read()).hexdigest():
            problem(f"the zip's SHA-256 is not {zip_name}'s")
    program = f"{x64.get('extract_dir')}/{scoop.get('bin')}"
    if program not in zipfile.ZipFile(os.path.join(release, zip_name)).namelist():
        problem(f"the zip holds no {program}")
    checkver = scoop.get("checkver", {})
    if checkver.get("url") != f"{url}/{named['latest']}":
        problem(f"checkver reads {checkver.get('url')}, not {url}/{named['latest']}")
    with open(os.path.join(release, named["latest"]), encoding="utf-8") as latest:
        found = re.search(checkver.get("regex", ""), latest.read())
    if not found or found.group(1) != version:
        problem(f"checkver finds {found and found.group(1)} in {named['latest']}, not {version}")
    update = scoop["autoupdate"]["architecture"]["64bit"]
    if (update.get("url", "").replace("$version", version), update.get("extract_dir", "").replace("$version", version)) \
            != (x64.get("url"), x64.get("extract_dir")) or update.get("hash") != {"url": "$url.sha256"}:
        problem("autoupdate does not make this version's zip and folder again, with its .sha256")
    return problems


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    release, files, version, _, _, url = sys.argv[1:]
    try:
        found = check(release, files, version, url)
    except (OSError, ValueError, KeyError, TypeError, AttributeError, IndexError, zipfile.BadZipFile) as why:
        found = [f"{why}"]
    if found:
        sys.exit("\n".join(f"scoop: {p}" for p in found))
