"""Makes the source release, evens-VERSION.tar.gz, from the commit alone: its
tree under evens-VERSION/, each file as git holds it (its bytes, and whether
it is executable), with no filter of a checkout's or a user's, and nothing
else: in name order, owned by 0:0, of modes 755 and 644, every entry dated
the commit's time, in GNU tar's format, gzipped with no name and no time.
The same commit gives the same bytes, whatever checks it out, and wherever.
It is written, with its .sha256, under names of its own, and renamed once
whole.

  python3 tarball.py RELEASE FILES VERSION COMMIT EPOCH URL
"""
import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "lib"))
from layout import listed


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True).stdout


def tree(commit):
    """Each file of COMMIT's tree, (path, executable, bytes), by git's own objects."""
    entries = []
    for entry in git("ls-tree", "-r", "-z", "--full-tree", commit).split(b"\0"):
        if not entry:
            continue
        about, path = entry.split(b"\t", 1)
        mode, kind, name = about.decode().split()
        if kind != "blob" or mode not in ("100644", "100755"):
            sys.exit(f"source: {path.decode(errors='replace')} is a {kind} of mode {mode}, which a source release does not hold")
        entries.append((path.decode(), mode == "100755", name))
    batch = subprocess.run(["git", "cat-file", "--batch"], input="".join(f"{n}\n" for _, _, n in entries).encode(),
                           check=True, capture_output=True).stdout
    files, at = [], 0
    for path, executable, name in entries:
        end = batch.index(b"\n", at)
        size = int(batch[at:end].split()[2])
        files.append((path, executable, batch[end + 1:end + 1 + size]))
        at = end + 2 + size
    return files


def main(release, files, version, commit):
    name = next((line["name"] for line in listed(files) if line["role"] == "source"), None)
    if name is None:
        return
    folder = name.removesuffix(".tar.gz")
    epoch = int(git("show", "-s", "--format=%ct", commit))
    held = tree(commit)
    # Every folder that holds a file, and the files, in name order: each
    # folder's entries by name, as GNU tar's --sort=name writes them.
    entries = {(folder,): None}
    for path, executable, data in held:
        parts = (folder, *path.split("/"))
        for i in range(2, len(parts)):
            entries.setdefault(parts[:i], None)
        entries[parts] = (executable, data)
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as zipped:
        with tarfile.open(fileobj=zipped, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for parts in sorted(entries):
                held = entries[parts]
                info = tarfile.TarInfo("/".join(parts) + ("/" if held is None else ""))
                info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "", ""
                if held is None:
                    info.type, info.mode = tarfile.DIRTYPE, 0o755
                    tar.addfile(info)
                else:
                    info.mode, info.size = 0o755 if held[0] else 0o644, len(held[1])
                    tar.addfile(info, io.BytesIO(held[1]))
    data = out.getvalue()
    path = os.path.join(release, name)
    for written, text in ((path, data), (f"{path}.sha256", f"{hashlib.sha256(data).hexdigest()}  {name}\n".encode())):
        with open(f"{written}.new", "wb") as file:
            file.write(text)
    os.replace(f"{path}.new", path)
    os.replace(f"{path}.sha256.new", f"{path}.sha256")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:5])
