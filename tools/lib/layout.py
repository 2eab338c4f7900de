"""The reader, for the formats' Python, of the release's files as
tools/lib/layout.sh's layout_files writes them."""


def listed(path):
    """The lines of the file PATH, each a dict by the names of the columns
    that its first line gives; ValueError if that line names none."""
    with open(path, encoding="utf-8") as lines:
        header, *lines = lines.read().splitlines()
    if not header.startswith("# "):
        raise ValueError(f"{path} does not start with the names of its columns")
    return [dict(zip(header[2:].split(), line.split())) for line in lines if line.strip()]
