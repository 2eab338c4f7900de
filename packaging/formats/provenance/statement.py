"""The release's provenance, evens-VERSION.intoto.json: an in-toto statement
(https://in-toto.io/Statement/v1) of SLSA's build provenance
(https://slsa.dev/provenance/v1), whose subjects are the files of
SHA256SUMS, each by its SHA-256, in its order. Its build definition is the
build type of evens's release tools (HACKING.md, "The provenance", says what
it means); its external parameters the repository that the record names
(EVENS_REPOSITORY), the commit, the targets, in the table's order, and the
epoch; its resolved dependencies the commit, the source release by its
SHA-256, and each Debian package of the root that the record names, by its
package URL and the SHA-256 of its .deb, as the bill of materials names
them (tools/root/bom.py). It holds no time and no name of a host: made again
from the same inputs, it is the same, byte for byte. Its JSON has sorted
keys, an indent of two spaces, and a line end last.

  python3 statement.py make RELEASE FILES VERSION COMMIT EPOCH URL
      writes it into the release folder RELEASE, in the root, once SHA256SUMS
      is made; the variable closure names the root's packages,
      "NAME[:ARCH] (= VERSION)" a line, as the record does
  python3 statement.py check RELEASE FILES VERSION COMMIT EPOCH URL
      fails, saying why, unless it is a statement by the documented rules of
      in-toto's statement, resource descriptor and digest set, and of SLSA's
      provenance, with no field that they do not name (which cosign's
      readers would drop), written as make writes it, and unless it says
      what RELEASE and its record say: the subjects are the files of
      SHA256SUMS with their SHA-256, the parameters the record's, the source
      release's digest that of the file, and the packages those that the
      record names, each once
"""
import base64
import hashlib
import json
import os
import re
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE, "tools", "lib"))
sys.path.insert(0, os.path.join(SOURCE, "tools", "root"))
from layout import listed  # noqa: E402

STATEMENT = "https://in-toto.io/Statement/v1"
PROVENANCE = "https://slsa.dev/provenance/v1"


def fail(why):
    sys.exit(f"provenance: {why}")


def fields(path):
    with open(path, encoding="utf-8") as lines:
        return dict(line.rstrip("\n").split(": ", 1) for line in lines if ": " in line and not line.startswith("#"))


def normal(uri):
    """URI with its scheme and host in lower case, as RFC 3986's 6.2.2.1
    normalizes them, which in-toto's ResourceURI and TypeURI must be."""
    parts = urllib.parse.urlsplit(uri)
    user, at, host = parts.netloc.rpartition("@")
    return urllib.parse.urlunsplit((parts.scheme.lower(), user + at + host.lower(), *parts[2:]))


def encoded(statement):
    return json.dumps(statement, sort_keys=True, indent=2, ensure_ascii=False) + "\n"


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def summed(path):
    """The lines of SHA256SUMS, (name, SHA-256), in its order."""
    with open(path, encoding="utf-8") as lines:
        return [(line[66:].rstrip("\n"), line[:64]) for line in lines]


def release_types():
    """The build type and the builder's id, under the homepage."""
    home = normal(fields(os.path.join(SOURCE, "packaging", "package.txt"))["Homepage"]).rstrip("/")
    return f"{home}/provenance/build/v1", f"{home}/provenance/builder/v1"


def statement(release, lines, commit, epoch, repository, packages):
    """The statement of the release in RELEASE, whose files are LINES, with
    PACKAGES, the resource descriptors of the root's packages."""
    name = {line["role"]: line["name"] for line in reversed(lines)}
    table = [row.split()[0] for row in open(os.path.join(SOURCE, "cmake", "targets.txt"), encoding="utf-8")
             if row.strip() and not row.startswith("#")][1:]
    targets = [t for t in table if t in {line["target"] for line in lines}]
    build_type, builder = release_types()
    parameters = {"commit": commit, "targets": targets, "sourceDateEpoch": str(epoch)}
    source = {"digest": {"gitCommit": commit}}
    if repository:
        parameters["repository"] = repository
        source["uri"] = normal(f"git+{repository}") + f"@{commit}"
    tarball = {"name": name["source"], "digest": {"sha256": sha256_of(os.path.join(release, name["source"]))}}
    return {
        "_type": STATEMENT,
        "subject": [{"name": file, "digest": {"sha256": digest}}
                    for file, digest in summed(os.path.join(release, name["sums"]))],
        "predicateType": PROVENANCE,
        "predicate": {
            "buildDefinition": {
                "buildType": build_type,
                "externalParameters": parameters,
                "resolvedDependencies": [source, tarball] + packages,
            },
            "runDetails": {"builder": {"id": builder}},
        },
    }


def make(release, files, version, commit, epoch, url):
    from bom import packages, root_system

    lines = listed(files)
    out = next((line["name"] for line in lines if line["role"] == "provenance"), None)
    if out is None:
        return
    named = [re.match(r"^(\S+) \(= (.*)\)$", line).groups() for line in os.environ["closure"].splitlines()]
    found = packages([n for n, _ in named], root_system()[2])
    for (wanted, version_named), package in zip(named, found):
        if package["version"] != version_named:
            fail(f"{wanted} is of version {package['version']} in the root, and the record names {version_named}")
    described = [{"uri": p["purl"], "digest": {"sha256": p["hashes"][0]["content"]}} for p in found]
    text = encoded(statement(release, lines, commit, epoch, os.environ.get("EVENS_REPOSITORY", ""), described))
    path = os.path.join(release, out)
    with open(f"{path}.new", "w", encoding="utf-8") as file:
        file.write(text)
    os.replace(f"{path}.new", path)


# What in-toto's and SLSA's documents name, each field with its check: a
# function of the value that writes what is wrong with it, or nothing.
HEX = re.compile(r"^[0-9a-f]+$")
LENGTHS = {"md5": [32], "sha1": [40], "sha224": [56], "sha512_224": [56], "sha256": [64], "sha512_256": [64],
           "sha384": [96], "sha512": [128], "sha3_224": [56], "sha3_256": [64], "sha3_384": [96], "sha3_512": [128],
           "gitCommit": [40, 64], "gitTree": [40, 64], "gitBlob": [40, 64], "gitTag": [40, 64], "dirHash": [64]}


def string(value):
    return [] if isinstance(value, str) else ["is no string"]


def uri(value):
    """A TypeURI or ResourceURI: RFC 3986's, with its scheme and host in lower case."""
    if not isinstance(value, str) or not re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:[^\s<>\"{}|\\^`]*$", value):
        return [f"is no URI: {value!r}"]
    return [] if normal(value) == value else [f"is not in lower case in its scheme and host: {value!r}"]


def timestamp(value):
    ok = isinstance(value, str) and re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$", value)
    return [] if ok else [f"is no RFC 3339 time in UTC: {value!r}"]


def digests(value):
    if not isinstance(value, dict) or not value:
        return ["is no set of digests"]
    said = []
    for algorithm, digest in value.items():
        if not isinstance(digest, str):
            said.append(f"its {algorithm} is no string")
        elif algorithm in LENGTHS and (not HEX.match(digest) or len(digest) not in LENGTHS[algorithm]):
            said.append(f"its {algorithm} is not {' or '.join(map(str, LENGTHS[algorithm]))} digits of lower-case hex")
    return said


def content(value):
    try:
        base64.b64decode(value, validate=True)
        return []
    except (TypeError, ValueError):
        return ["is no base64"]


def kind(of):
    return lambda value: [] if isinstance(value, of) else [f"is no {of.__name__}"]


def strings(value):
    return [] if isinstance(value, dict) and all(isinstance(v, str) for v in value.values()) else ["is no map of strings"]


def descriptor(value):
    said = shape(value, {"name": string, "uri": uri, "digest": digests, "content": content,
                         "downloadLocation": uri, "mediaType": string, "annotations": kind(dict)}, ())
    if not said and not {"uri", "digest", "content"} & set(value):
        said.append("has none of uri, digest and content")
    return said


def each(check, least=0):
    def checked(value):
        if not isinstance(value, list) or len(value) < least:
            return [f"is no list{' of one or more' if least else ''}"]
        return [f"[{i}] {why}" for i, item in enumerate(value) for why in check(item)]
    return checked


def shape(value, names, required):
    """What is wrong with the object VALUE, whose fields are NAMES, each with
    its check, and must hold those REQUIRED."""
    if not isinstance(value, dict):
        return ["is no object"]
    said = [f"lacks {name}" for name in required if name not in value]
    said += [f"has {name}, which no rule names" for name in value if name not in names]
    return said + [f"{name} {why}" for name in names if name in value for why in names[name](value[name])]


def of(names, required=()):
    return lambda value: shape(value, names, required)


def const(wanted):
    return lambda value: [] if value == wanted else [f"is {value!r}, not {wanted}"]


RULES = of({
    "_type": const(STATEMENT),
    "subject": each(lambda s: descriptor(s) or ([] if "digest" in s else ["has no digest"]), 1),
    "predicateType": const(PROVENANCE),
    "predicate": of({
        "buildDefinition": of({
            "buildType": uri,
            "externalParameters": lambda v: kind(dict)(v) or ([] if v else ["is empty"]),
            "internalParameters": kind(dict),
            "resolvedDependencies": each(descriptor),
        }, ("buildType", "externalParameters")),
        "runDetails": of({
            "builder": of({"id": uri, "version": strings, "builderDependencies": each(descriptor)}, ("id",)),
            "metadata": of({"invocationId": string, "startedOn": timestamp, "finishedOn": timestamp}),
            "byproducts": each(descriptor),
        }, ("builder",)),
    }, ("buildDefinition", "runDetails")),
}, ("_type", "subject", "predicateType", "predicate"))


def unique(pairs):
    names = [name for name, _ in pairs]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        raise ValueError(f"it holds {', '.join(twice)} twice in one object")
    return dict(pairs)


def purl_key(value, native):
    """The record's name of the Debian package of the purl VALUE, NAME[:ARCH],
    its version and its distro; None for another purl."""
    match = re.match(r"^pkg:deb/debian/([^@?#/]+)@([^?#]+)\?([^#]*)$", value)
    if not match:
        return None
    name, version = (urllib.parse.unquote(part) for part in match.groups()[:2])
    qualifiers = dict(urllib.parse.parse_qsl(match.group(3)))
    arch = qualifiers.get("arch", "")
    return (name if arch in ("all", native) else f"{name}:{arch}"), version, qualifiers.get("distro")


def check(release, files, version, commit, epoch, url):
    lines = listed(files)
    name = {line["role"]: line["name"] for line in reversed(lines)}
    if "provenance" not in name:
        return
    out = name["provenance"]
    with open(os.path.join(release, out), encoding="utf-8") as file:
        text = file.read()
    try:
        found = json.loads(text, object_pairs_hook=unique)
    except ValueError as why:
        fail(f"{out}: it is no JSON that one reads one way: {why}")
    said = RULES(found)
    if said:
        fail("\n".join(f"{out}: the statement {why}" for why in said))
    if encoded(found) != text:
        fail(f"{out}: it is not written as make writes it: sorted keys, an indent of two spaces, a line end last")
    # The subjects, each the file of SHA256SUMS with its SHA-256.
    sums = summed(os.path.join(release, name["sums"]))
    subjects = [(s.get("name"), s["digest"].get("sha256")) for s in found["subject"]]
    for file, digest in sums:
        if (file, digest) not in subjects:
            fail(f"{out}: no subject is {file} with the SHA-256 that SHA256SUMS gives it, {digest}")
        if sha256_of(os.path.join(release, file)) != digest:
            fail(f"{out}: {file} is not the file that SHA256SUMS and the subject name")
    if subjects != sums:
        fail(f"{out}: its subjects are not the files of SHA256SUMS, each once, in its order")
    # The rest as the record says: its parameters, and its packages.
    record = fields(os.path.join(release, name["record"]))
    with open(os.path.join(release, name["record"]), encoding="utf-8") as file:
        named = set(re.findall(r"^ (\S+) \(= ([^)]*)\)", file.read(), re.M))
    if record["Commit"] != commit or record["Source-Date-Epoch"] != epoch:
        fail(f"{out}: the record is not of the commit {commit} and the epoch {epoch}")
    dependencies = found["predicate"]["buildDefinition"].get("resolvedDependencies", [])
    packages = [d for d in dependencies if str(d.get("uri", "")).startswith("pkg:")]
    keys = []
    for package in packages:
        key = purl_key(package["uri"], record["Build-Architecture"])
        if key is None or key[2] != f"{record['Build-Origin']}-{record['Build-Release']}":
            fail(f"{out}: a package is not named by the package URL of a Debian package of {record['Build-Origin']} "
                 f"{record['Build-Release']}: {package['uri']}")
        if set(package) != {"uri", "digest"} or set(package["digest"]) != {"sha256"}:
            fail(f"{out}: a package is not named by its package URL and the SHA-256 of its .deb alone: {package['uri']}")
        keys.append(key[:2])
    if len(set(keys)) != len(keys) or set(keys) != named:
        twice = sorted({key for key in keys if keys.count(key) > 1})
        fail(f"{out}: its packages are not those that the record names, each once: it names twice {twice[:3]}, "
             f"besides {sorted(set(keys) - named)[:3]}, and lacks {sorted(named - set(keys))[:3]}")
    wanted = statement(release, lines, commit, epoch, record.get("Vcs-Git", ""), packages)
    if found != wanted:
        want, have = wanted["predicate"]["buildDefinition"], found["predicate"]["buildDefinition"]
        differs = [key for key in sorted(set(want) | set(have)) if want.get(key) != have.get(key)]
        fail(f"{out}: it is not what the release and its record say"
             + (f": its buildDefinition's {', '.join(differs)} differ" if differs else ""))


if __name__ == "__main__":
    if len(sys.argv) != 8 or sys.argv[1] not in ("make", "check"):
        sys.exit(__doc__)
    (make if sys.argv[1] == "make" else check)(*sys.argv[2:])
