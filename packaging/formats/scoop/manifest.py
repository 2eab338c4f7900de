"""Writes Scoop's manifest of a release: its zip for 64-bit Windows, by
address and SHA-256; the checkver that reads the newest version from the
file LATEST; and the autoupdate that makes the next version's addresses
($version and $url are Scoop's, filled in by Scoop).
Usage: python3 manifest.py VERSION URL ZIP SHA256 LATEST SUMMARY HOMEPAGE LICENCE"""
import json
import sys

version, base, zip_name, sha256, latest, summary, homepage, licence = sys.argv[1:]
pattern = zip_name.replace(version, "$version")
print(json.dumps({
    "version": version, "description": summary, "homepage": homepage, "license": licence,
    "architecture": {"64bit": {"url": f"{base}/{zip_name}", "hash": sha256, "extract_dir": zip_name[:-len(".zip")]}},
    "bin": "evens.exe", "checkver": {"url": f"{base}/{latest}", "regex": "^([\\d.]+)$"},
    "autoupdate": {"architecture": {"64bit": {
        "url": f"{base}/{pattern}", "hash": {"url": "$url.sha256"}, "extract_dir": pattern[:-len(".zip")]}}},
}, indent=4))
