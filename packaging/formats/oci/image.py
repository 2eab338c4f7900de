"""The release's container images: one OCI image layout (of the image format 1.0),
as a tar (skopeo's and podman's oci-archive), whose index.json names one
image index, tagged with the version and named evens:VERSION, of an image
for each container platform (the oci column of cmake/targets.txt) of each
target that the release has; and
beside it, as Docker's own saves have it, manifest.json, which docker load
and skopeo's docker-archive read, naming the image of the first of those
platforms evens:VERSION.

  python3 image.py make RELEASE FILES VERSION COMMIT EPOCH URL
      writes the archive, at the name of FILES's oci row (FILES: the
      release's files as tools/lib/layout.sh's layout_files writes them),
      and its .sha256, into the release folder RELEASE
  python3 image.py check RELEASE FILES VERSION COMMIT EPOCH URL
      fails, saying why, unless the archive in RELEASE is the one that
      make makes of that release, as read with no trust in it

Each image has no base and one layer: /usr/bin/evens, the program of the
target's archive in RELEASE byte for byte, and the archive's licence and
notices in /usr/share/licenses/evens. It runs /usr/bin/evens as user 65534.
Its manifest, the image index and its configuration's labels carry the
org.opencontainers.image annotations: the version, the commit, the
publisher as the vendor (EVENS_PUBLISHER, or packaging/package.txt's), the
homepage as the url and the licence from packaging/package.txt, the
repository that holds the commit as the source (EVENS_REPOSITORY, where it
is set), and EPOCH as the time it was made.
Every tar is in name order, owned by 0:0, with modes 755 and 644 and EPOCH
as its time; the layer is gzipped with no name and no time; the JSON has
sorted keys and no spaces: the same release gives the same bytes. The
archive is written under a name of its own and renamed once whole.
The index stays nested, one in index.json, since skopeo copies all the
platforms as one only from there, and registries name them by its digest.
Neither of Debian's other readers takes it: umoci 0.4.7 takes a tag for
every manifest under it, with no choice of platform, and unpacks nothing
("tag is ambiguous"); oci-image-tool 1.0.0-rc1 passes the unpacked layout
but fails on every tar, GNU tar's too ("unable to walk: end of walk").
"""
import gzip
import hashlib
import io
import json
import os
import signal
import struct
import sys
import tarfile
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "lib"))
from layout import listed
from targets import targets

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
OCI = "application/vnd.oci."
INDEX, MANIFEST = OCI + "image.index.v1+json", OCI + "image.manifest.v1+json"
CONFIG, LAYER = OCI + "image.config.v1+json", OCI + "image.layer.v1.tar+gzip"
PROGRAM = "usr/bin/evens"
LICENCES = "usr/share/licenses/evens"
USER = "65534:65534"


def fail(why):
    sys.exit(f"oci: {why}")


def digest(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def encoded(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":")).encode()


def fields(path):
    with open(path, encoding="utf-8") as lines:
        return dict(line.rstrip("\n").split(": ", 1) for line in lines if ": " in line and not line.startswith("#"))


def platform(text):
    parts = text.split("/")
    if len(parts) not in (2, 3) or not all(parts):
        fail(f"cmake/targets.txt: the container platform {text!r} is no OS/ARCHITECTURE[/VARIANT]")
    return dict(zip(("os", "architecture", "variant"), parts))


def inputs(release, files, version, commit, epoch):
    """The archive's name, and for each target the release has, in the order
    of cmake/targets.txt, its archive's path and its platforms; the annotations."""
    lines = listed(files)
    name = next((line["name"] for line in lines if line["role"] == "oci"), None)
    if name is None:
        fail(f"{files} names no oci file")
    archives = {line["target"]: os.path.join(release, line["name"]) for line in lines if line["role"] == "archive"}
    platforms = {row["name"]: [platform(p) for p in row["oci"].split(",") if row["oci"]] for row in targets()}
    for target in archives:
        if not platforms.get(target):
            fail(f"cmake/targets.txt names no container platform (oci) of the target {target}")
    images = [(archives[t], platforms[t]) for t in platforms if t in archives]
    if not images:
        fail("the release has no Linux archive to take a program from")
    about = fields(os.path.join(SOURCE, "packaging", "package.txt"))
    prefix = "org.opencontainers.image."
    # The source is the repository that holds the commit, as the record
    # names it (EVENS_REPOSITORY): the homepage is not that.
    annotations = {prefix + key: value for key, value in (
        ("created", time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch)))),
        ("version", version), ("revision", commit), ("vendor", os.environ.get("EVENS_PUBLISHER") or about["Publisher"]),
        ("url", about["Homepage"]), ("source", os.environ.get("EVENS_REPOSITORY", "")), ("licenses", about["License"]),
        ("title", "evens"), ("description", about["Summary"])) if value}
    return name, images, annotations


def tagged(version):
    """The annotations of index.json's one descriptor: the tag, which skopeo
    reads, and the name, which podman load gives the image (containers/common,
    libimage/pull.go, nameFromAnnotations), as Docker's own saves write it."""
    return {"org.opencontainers.image.ref.name": version, "io.containerd.image.name": f"evens:{version}"}


def archived(path):
    """The program, licence and notices of the archive PATH, by their paths
    in the image."""
    folder = os.path.basename(path)[:-len(".tar.gz")]
    wanted = {f"{folder}/bin/evens": PROGRAM, f"{folder}/LICENSE": f"{LICENCES}/LICENSE",
              f"{folder}/THIRD-PARTY-NOTICES.txt": f"{LICENCES}/THIRD-PARTY-NOTICES.txt"}
    found = {}
    with tarfile.open(path, "r:gz") as archive:
        for member in archive.getmembers():
            if member.name in wanted:
                if not member.isfile() or wanted[member.name] in found:
                    fail(f"{path}: {member.name} is not one plain file")
                found[wanted[member.name]] = archive.extractfile(member).read()
    for inside, at in wanted.items():
        if at not in found:
            fail(f"{path} holds no {inside}")
    return found


def tarred(files, epoch):
    """A tar of FILES (path: bytes), with their folders, in name order: the
    program 755, all else 644, folders 755, owned by 0:0, dated EPOCH."""
    entries = {}
    for path, data in files.items():
        parts = path.split("/")
        for n in range(1, len(parts)):
            entries["/".join(parts[:n])] = None
        entries[path] = data
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(entries):
            info = tarfile.TarInfo(path)
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mtime = int(epoch)
            data = entries[path]
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size, info.mode = len(data), 0o755 if path == PROGRAM else 0o644
                tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def gzipped(data):
    """DATA gzipped at the best compression, with no name, no time, and 255
    (unknown) as the system, written here so that Python's own choices do
    not change the bytes."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    body = deflate.compress(data) + deflate.flush()
    return b"\x1f\x8b\x08\x00" + struct.pack("<I", 0) + b"\x02\xff" + body + \
        struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def layout(release, files, version, commit, epoch):
    """The archive's name, and its files: oci-layout, index.json, and each
    blob by its path."""
    name, images, annotations = inputs(release, files, version, commit, epoch)
    blobs = {}

    def blob(media, data, **more):
        blobs[f"blobs/sha256/{digest(data)[7:]}"] = data
        return {"mediaType": media, "digest": digest(data), "size": len(data), **more}

    manifests, docker = [], []
    for path, platforms in images:
        layer = tarred(archived(path), epoch)
        compressed = blob(LAYER, gzipped(layer))
        for where in platforms:
            config = blob(CONFIG, encoded({
                **where, "created": annotations["org.opencontainers.image.created"],
                "config": {"Entrypoint": ["/" + PROGRAM], "User": USER, "Labels": annotations},
                "rootfs": {"type": "layers", "diff_ids": [digest(layer)]}}))
            manifests.append(blob(MANIFEST, encoded({
                "schemaVersion": 2, "mediaType": MANIFEST, "config": config, "layers": [compressed],
                "annotations": annotations}), platform=where))
            docker = docker or [{"Config": f"blobs/sha256/{config['digest'][7:]}", "RepoTags": [f"evens:{version}"],
                                 "Layers": [f"blobs/sha256/{compressed['digest'][7:]}"]}]
    index = blob(INDEX, encoded({"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests,
                                 "annotations": annotations}), annotations=tagged(version))
    return name, {"oci-layout": encoded({"imageLayoutVersion": "1.0.0"}),
                  "index.json": encoded({"schemaVersion": 2, "mediaType": INDEX, "manifests": [index]}),
                  "manifest.json": encoded(docker), **blobs}


def make(release, files, version, commit, epoch):
    # Beyond a limit on a file's size, writing fails, and leaves nothing.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    name, contents = layout(release, files, version, commit, epoch)
    data = tarred(contents, epoch)
    made = [(name, data), (name + ".sha256", f"{hashlib.sha256(data).hexdigest()}  {name}\n".encode())]
    parts = []
    try:
        for file, data in made:
            with tempfile.NamedTemporaryFile(dir=release, prefix=f".{file}.", delete=False) as part:
                parts.append(part.name)
                part.write(data)
            os.chmod(part.name, 0o644)
        for part, (file, _) in zip(parts, made):
            os.replace(part, os.path.join(release, file))
    finally:
        for part in parts:
            if os.path.exists(part):
                os.unlink(part)


class Problems(list):
    def __call__(self, why):
        self.append(why)


def check(release, files, version, commit, epoch):
    name, images, annotations = inputs(release, files, version, commit, epoch)
    path = os.path.join(release, name)
    problem = Problems()
    contents = {}
    with tarfile.open(path, "r:") as archive:
        for member in archive.getmembers():
            mode = 0o755 if member.isdir() else 0o644
            if not (member.isdir() or member.isfile()):
                problem(f"{member.name} is neither a file nor a folder")
            elif (member.uid, member.gid, member.mode, member.mtime) != (0, 0, mode, int(epoch)):
                problem(f"{member.name} is not owned by 0:0, of mode {mode:o}, dated {epoch}")
            elif member.isfile():
                contents[member.name] = archive.extractfile(member).read()
    names = [m for m in contents]
    if names != sorted(names):
        problem("its files are not in name order")

    def read(descriptor, media):
        """The blob that DESCRIPTOR names, as JSON where MEDIA says so."""
        where = f"blobs/sha256/{descriptor.get('digest', '')[7:]}"
        data = contents.get(where)
        if descriptor.get("mediaType") != media:
            problem(f"{descriptor.get('digest')} is a {descriptor.get('mediaType')}, not a {media}")
        if data is None or digest(data) != descriptor.get("digest") or len(data) != descriptor.get("size"):
            problem(f"no blob of {descriptor.get('digest')} of size {descriptor.get('size')}")
            return {} if media.endswith("json") else b""
        if media.endswith("json"):
            value = json.loads(data)
            if encoded(value) != data:
                problem(f"{where} is not JSON with sorted keys and no spaces")
            return value
        return data

    used = set()
    if json.loads(contents.get("oci-layout", b"{}")) != {"imageLayoutVersion": "1.0.0"}:
        problem("its oci-layout is not of version 1.0.0")
    top = json.loads(contents.get("index.json", b"{}"))
    if top.get("schemaVersion") != 2 or len(top.get("manifests", [])) != 1:
        problem("its index.json names not one image index")
    named = top.get("manifests", [{}])[0]
    if named.get("annotations") != tagged(version):
        problem(f"its index is not tagged {version} and named evens:{version}")
    index = read(named, INDEX)
    used.add(named.get("digest"))
    if index.get("annotations") != annotations:
        problem(f"the index's annotations are not {annotations}")
    wanted = [(path, where) for path, platforms in images for where in platforms]
    listed = index.get("manifests", [])
    if [d.get("platform") for d in listed] != [where for _, where in wanted]:
        problem(f"the index's platforms are not {[where for _, where in wanted]}")
    for descriptor, (path, where) in zip(listed, wanted):
        at = "/".join(where.values())
        manifest = read(descriptor, MANIFEST)
        config = read(manifest.get("config", {}), CONFIG)
        layers = manifest.get("layers", [])
        used.update([descriptor.get("digest"), manifest.get("config", {}).get("digest")] +
                    [layer.get("digest") for layer in layers])
        if manifest.get("schemaVersion") != 2 or manifest.get("annotations") != annotations:
            problem(f"{at}: its manifest is not of version 2 with the annotations")
        if {k: config.get(k) for k in where} != where or config.get("created") != annotations[
                "org.opencontainers.image.created"]:
            problem(f"{at}: its configuration is not of that platform, made at EPOCH")
        if config.get("config") != {"Entrypoint": ["/" + PROGRAM], "User": USER, "Labels": annotations}:
            problem(f"{at}: it does not run /{PROGRAM} as {USER}, labelled with the annotations")
        if len(layers) != 1:
            problem(f"{at}: it has not one layer")
            continue
        compressed = read(layers[0], LAYER)
        if compressed[:4] != b"\x1f\x8b\x08\x00" or compressed[4:8] != b"\0\0\0\0":
            problem(f"{at}: its layer is not gzipped with no name and no time")
            continue
        layer = gzip.decompress(compressed)
        if config.get("rootfs") != {"type": "layers", "diff_ids": [digest(layer)]}:
            problem(f"{at}: its configuration does not name its layer's diff_id")
        want = archived(path)
        inside = {}
        with tarfile.open(fileobj=io.BytesIO(layer), mode="r:") as tar:
            for member in tar.getmembers():
                mode = 0o755 if member.isdir() or member.name == PROGRAM else 0o644
                folder = any(p.startswith(member.name.rstrip("/") + "/") for p in want)
                if (member.uid, member.gid, member.mode, member.mtime) != (0, 0, mode, int(epoch)) or \
                        not (member.isdir() and folder or member.isfile() and member.name in want):
                    problem(f"{at}: {member.name} is not as the layer holds it")
                elif member.isfile():
                    inside[member.name] = tar.extractfile(member).read()
        if inside != want:
            problem(f"{at}: its layer does not hold the program, licence and notices of {os.path.basename(path)}")
    # Docker's manifest.json: the first image, by its configuration and layer.
    first = read(listed[0], MANIFEST) if listed else {}
    docker = [{"Config": f"blobs/sha256/{first.get('config', {}).get('digest', '')[7:]}",
               "RepoTags": [f"evens:{version}"],
               "Layers": [f"blobs/sha256/{layer.get('digest', '')[7:]}" for layer in first.get("layers", [])]}]
    if json.loads(contents.get("manifest.json", b"[]")) != docker or encoded(docker) != contents.get("manifest.json"):
        problem(f"its manifest.json does not name the first image, {wanted[0][1] if wanted else None}, evens:{version}")
    unused = {n for n in contents if n.startswith("blobs/")} - {f"blobs/sha256/{d[7:]}" for d in used if d}
    if unused or set(contents) - {n for n in contents if n.startswith("blobs/sha256/")} != \
            {"oci-layout", "index.json", "manifest.json"}:
        problem(f"it holds files that no descriptor names: {sorted(unused)}")
    if problem:
        fail("\n".join(f"{name}: {p}" for p in problem))


if __name__ == "__main__":
    if len(sys.argv) != 8 or sys.argv[1] not in ("make", "check"):
        sys.exit(__doc__)
    try:
        (make if sys.argv[1] == "make" else check)(*sys.argv[2:7])
    except (OSError, ValueError, KeyError, TypeError, AttributeError, IndexError, tarfile.TarError, zlib.error,
            EOFError) as why:
        fail(f"{sys.argv[1]}: {why}")
