#!/usr/bin/env bash
# The source release and the provenance, as their users read them. The
# source release, made again by its folder's make from a clone of the
# release's commit that another user checked out otherwise (a file with
# CRLF line ends and a change that is not committed, one of another mode,
# umask 077, another time zone, a path with a space), is the same, byte for
# byte; gpgv with the release's keys finds its signature good, as
# doc/checking.md checks it, and BAD for a changed copy; unpacked, the
# README's command that builds and tests it passes, with no test skipped,
# and the program that it built prints the listing. Copies of it made
# otherwise than make makes it, and copies of the provenance with a field
# as an attacker would write it, its subjects' digests among them, are each
# refused by their folder's check, which says why. In cosign's root
# (COSIGN, which holds the publisher's key in /keys), cosign finds three
# files of the release attested by the provenance's envelope, and not a
# changed one, nor with another key; the envelope's kind's verify finds it
# good, and BAD, saying why, with a byte of its statement changed and for
# each thing wrong that an attacker would write.
# Usage: bash .ci/source-release.sh RELEASE VERSION COSIGN
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 cosign=$3
record=$release/$(release_file record "$version" "")
read -r -a targets <<<"$(field "$record" Build-Targets)"
commit=$(field "$record" Commit) epoch=$(field "$record" Source-Date-Epoch) url=$(field "$record" Release-URL)
layout_files "$version" "$(layout_has "$record")" "${targets[@]}" >"$work/files"
tarball=$(layout_path source "$(cat "$work/files")")
provenance=$(layout_path provenance "$(cat "$work/files")")
folder=${tarball%.tar.gz}

echo "== Made again from the commit, by another user and in another checkout, the same"
throwaway_user
git bundle create "$work/src.bundle" HEAD 2>/dev/null
clone="$work/sp ace/src"
mkdir -p "$work/sp ace/out"
cp "$work/files" "$work/sp ace/files"
chown -R "$user:" "$work/sp ace" "$work/src.bundle"
as_user "$work/sp ace" git clone -q --no-checkout "$work/src.bundle" "$clone"
as_user "$clone" git -c advice.detachedHead=false checkout -q --detach "$commit"
# What the checkout holds otherwise than the commit: a file with CRLF line
# ends and a line more, one of another mode.
# shellcheck disable=SC2016 # sed's own $
as_user "$clone" sed -i 's/$/\r/; $a a change that is not committed' README.md
as_user "$clone" chmod 600 LICENSE
# shellcheck disable=SC2016 # the inner shell expands them
as_user "$clone" TZ=KIR-14 sh -c 'umask 077 && sh packaging/formats/source/make "$@"' - \
    "$work/sp ace/out" "$work/sp ace/files" "$version" "$commit" 1 "$url"
cmp "$release/$tarball" "$work/sp ace/out/$tarball"
cmp "$release/$tarball.sha256" "$work/sp ace/out/$tarball.sha256"

echo "== Its signature, as gpgv checks it with the release's keys: good, and BAD for a changed copy"
(cd "$release" && gpgv --keyring ./evens-archive-keyring.pgp "$tarball.asc" "$tarball")
cp "$release/$tarball" "$work/changed.tar.gz"
flip "$work/changed.tar.gz"
fails_saying 'BAD signature' gpgv --keyring "$release/evens-archive-keyring.pgp" "$release/$tarball.asc" "$work/changed.tar.gz"

echo "== Unpacked, the README's command builds and tests it, with no test skipped, and the program runs"
mkdir "$work/unpacked"
tar -xzf "$release/$tarball" -C "$work/unpacked"
test=$(cd "$work/unpacked/$folder" && readme '^cmake -S \. -B build && cmake --build build && ctest ')
(cd "$work/unpacked/$folder" && sh -c "$test") >"$work/test.log" 2>&1 || { cat "$work/test.log" && fail "$test failed"; }
grep -E '^100% tests passed, 0 tests failed out of [0-9]+$' "$work/test.log"
! grep -F 'Skipped' "$work/test.log" || fail "a test was skipped: CI installs every tool that the tests use"
"$work/unpacked/$folder/build/evens" | cmp - tests/listing-lf.txt

echo "== Made otherwise, it is refused by its check, which says why"
mkdir "$work/x" "$work/broken"
tar -xzf "$release/$tarball" -C "$work/x"
when=$(git show -s --format=%ct "$commit")
# repacked ARGS...: the tree of the source release, packed by GNU tar with ARGs
repacked() {
    tar -C "$work/x" -c --format=gnu "$@" "$folder"
}
# As make makes it, by GNU tar, it is taken: each case below differs in one way.
repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$when" | gzip -n >"$work/broken/$tarball"
sh packaging/formats/source/check "$work/broken" "$work/files" "$version" "$commit" "$epoch" "$url"
while IFS=';' read -r case change pack said; do
    rm -rf "$work/x" && mkdir "$work/x" && tar -xzf "$release/$tarball" -C "$work/x"
    (cd "$work/x/$folder" && eval "$change")
    eval "$pack" >"$work/broken/$tarball"
    differ "$release/$tarball" "$work/broken/$tarball"
    fails_saying "check: $tarball: $said" sh packaging/formats/source/check "$work/broken" "$work/files" "$version" \
        "$commit" "$epoch" "$url" || fail "$case"
done <<END
in the order of the folder;:;repacked --owner=0 --group=0 --numeric-owner --mtime=@$when | gzip -n;its entries
gzipped with the name and time of the tar;:;repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime=@$when >"$work/$folder.tar" && gzip -c "$work/$folder.tar";its gzip header
dated the epoch;:;repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1 | gzip -n;its entries
owned by another;:;repacked --sort=name --owner=1000 --group=1000 --numeric-owner --mtime=@$when | gzip -n;its entries
with a file more;echo x >extra;repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime=@$when | gzip -n;its entries
with a file of another mode;chmod 600 README.md;repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime=@$when | gzip -n;its entries
with a file changed;echo x >>README.md;repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime=@$when | gzip -n;its files, as git hashes them
with a file of CRLF line ends;sed -i 's/\$/\r/' README.md;repacked --sort=name --owner=0 --group=0 --numeric-owner --mtime=@$when | gzip -n;its files, as git hashes them
END

echo "== The provenance, written as an attacker would, is refused by its check, which says why"
mkdir "$work/statement"
cp -r "$release/." "$work/statement/"
sh packaging/formats/provenance/check "$work/statement" "$work/files" "$version" "$commit" "$epoch" "$url"
# Each case: what it changes, a Python statement on the parsed statement d
# (or on its text t), and what the check says.
while IFS='|' read -r case change said; do
    change=$change python3 -c 'import json, os, sys
path = sys.argv[1]
t = open(path, encoding="utf-8").read()
d = json.loads(t)
subject, build = d["subject"], d["predicate"]["buildDefinition"]
packages = [p for p in build["resolvedDependencies"] if p.get("uri", "").startswith("pkg:")]
exec(os.environ["change"])
if t == open(path, encoding="utf-8").read():
    t = json.dumps(d, sort_keys=True, indent=2, ensure_ascii=False) + "\n"
open(path, "w", encoding="utf-8").write(t)' "$work/statement/$provenance"
    differ "$release/$provenance" "$work/statement/$provenance"
    fails_saying "provenance: $provenance: $said" sh packaging/formats/provenance/check "$work/statement" "$work/files" \
        "$version" "$commit" "$epoch" "$url" || fail "$case"
    cp "$release/$provenance" "$work/statement/"
done <<'END'
a subject's digest changed|subject[1]["digest"]["sha256"] = "0" * 64|no subject is
a subject left out|del subject[-1]|no subject is
a subject more|subject.append({"name": "evil", "digest": {"sha256": "0" * 64}})|its subjects are not the files of SHA256SUMS
two subjects in another order|subject[0], subject[1] = subject[1], subject[0]|its subjects are not the files of SHA256SUMS
a digest that is no hex|subject[0]["digest"]["sha256"] = "Z" * 64|the statement subject [0] digest its sha256 is not 64 digits
a subject without a digest|del subject[0]["digest"]|the statement subject [0] has none of uri, digest and content
the statement's older type|d["_type"] = "https://in-toto.io/Statement/v0.1"|the statement _type is
another predicate|d["predicateType"] = "https://slsa.dev/provenance/v0.2"|the statement predicateType is
a field that no rule names|d["predicate"]["runDetails"]["builder"]["kind"] = "evil"|the statement predicate runDetails builder has kind, which no rule names
no builder|del d["predicate"]["runDetails"]["builder"]|the statement predicate runDetails lacks builder
a build type in upper case|build["buildType"] = build["buildType"].upper()|the statement predicate buildDefinition buildType is not in lower case in its scheme and host
a build type of another|build["buildType"] = "https://example.net/evil/v1"|it is not what the release and its record say: its buildDefinition's buildType differ
another commit|build["externalParameters"]["commit"] = "0" * 40|it is not what the release and its record say: its buildDefinition's externalParameters differ
a target more|build["externalParameters"]["targets"].append("windows-arm")|it is not what the release and its record say: its buildDefinition's externalParameters differ
the source release's digest changed|build["resolvedDependencies"][1]["digest"]["sha256"] = "0" * 64|it is not what the release and its record say: its buildDefinition's resolvedDependencies differ
a package left out|build["resolvedDependencies"].remove(packages[-1])|its packages are not those that the record names
a package of another version|packages[0]["uri"] = packages[0]["uri"].replace("@", "@9", 1)|its packages are not those that the record names
a package twice|build["resolvedDependencies"].append(packages[0])|its packages are not those that the record names
a package of another system|packages[0]["uri"] = packages[0]["uri"].replace("distro=debian-", "distro=ubuntu-")|a package is not named by the package URL of a Debian package
a package with a note|packages[0]["annotations"] = {"evil": True}|a package is not named by its package URL and the SHA-256 of its .deb alone
written on one line|t = json.dumps(d, sort_keys=True)|it is not written as make writes it
a key twice|t = t.replace("{", "{\n  \"_type\": \"evil\",", 1)|it is no JSON that one reads one way: it holds _type twice in one object
no JSON|t = t[:-20]|it is no JSON that one reads one way
END

echo "== The provenance's envelope, as cosign reads it, for three files, and not for a changed one nor with another key"
envelope=$(layout_get "$(layout_signatures "$version" "$(layout_has "$record")" "${targets[@]}")" file signed="$provenance")
at=$cosign/keys/provenance
mkdir "$at"
cp "$release/$envelope" "$at/envelope"
cosign_in "$cosign" generate-key-pair --output-key-prefix provenance/other >/dev/null 2>&1
attested() { # attested KEY FILE: cosign finds FILE a subject of the envelope, signed by KEY
    cosign_in "$cosign" verify-blob-attestation --key "provenance/$1" --type slsaprovenance1 --insecure-ignore-tlog=true \
        --signature provenance/envelope "provenance/$2"
}
# Its subjects are the files of SHA256SUMS, which does not list itself.
first=$(awk 'NR == 1 { print $2 }' "$release/SHA256SUMS")
for file in "$tarball" "$(release_file bom "$version" "")" "$first"; do
    cp "$release/$file" "$at/${file##*/}"
    attested ../cosign.pub "${file##*/}" >"$work/attested" 2>&1 || { cat "$work/attested" && fail "cosign does not find $file attested"; }
done
flip "$at/$tarball"
fails_saying 'no matching subject digest' attested ../cosign.pub "$tarball"
fails_saying 'accepted signatures do not match threshold' attested other.pub "${first##*/}"

echo "== The envelope, written as an attacker would, is BAD by its kind's verify, which says why"
key=$(field "$record" Cosign-Key)
verify=(sh packaging/signatures/dsse/verify "$work/envelope" "$release/$provenance" doc/cosign.pub)
cp "$release/$envelope" "$work/envelope"
"${verify[@]}" "$key" | grep -qx "the cosign key $key" || fail "the envelope is not good by the cosign key $key"
# Each case: a Python statement on the parsed envelope e (or on its text t),
# with the statement s, its bytes, and what verify says.
while IFS='|' read -r case change said; do
    change=$change python3 -c 'import base64, json, os, sys
t = open(sys.argv[1]).read()
e = json.loads(t)
s = base64.b64decode(e["payload"])
exec(os.environ["change"])
if t == open(sys.argv[1]).read():
    t = json.dumps(e, separators=(",", ":")) + "\n"
open(sys.argv[1], "w").write(t)' "$work/envelope"
    fails_saying "$said" "${verify[@]}" "$key" || fail "$case"
    cp "$release/$envelope" "$work/envelope"
done <<'END'
a byte of the payload changed|e["payload"] = base64.b64encode(s[:99] + bytes([s[99] ^ 1]) + s[100:]).decode()|its statement is not
a signature that is not the key's|e["signatures"][0]["sig"] = base64.b64encode(b"0" * 70).decode()|no good signature by the cosign key
no signature|e["signatures"] = []|its signatures are no list of one or more
another payload type|e["payloadType"] = "application/json"|its payloadType is
a field that DSSE does not name|e["evil"] = 1|it has evil, which DSSE does not name
a payload that is no base64|e["payload"] = "*" + e["payload"]|its payload is no base64
a key twice|t = t.replace("{", "{\"payload\":\"\",", 1)|it holds a name twice in one object
no JSON|t = t[:-5]|it is no DSSE envelope
END
other=$(printf '%064d' 0)
fails_saying "the cosign key $other is not one of the publisher's" "${verify[@]}" "$other"
