"""The reader, for the formats' Python, of cmake/targets.txt, the table of
release targets, as tools/lib/targets.sh reads it."""
import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "targets.txt")


def targets():
    """Each row of the table, in its order, as a dict by the names of the
    columns that its first row gives, the last holding the rest of the row;
    a column that holds "-" is empty."""
    with open(TABLE, encoding="utf-8") as lines:
        rows = [line.split() for line in lines if line.strip() and not line.startswith("#")]
    header, rows = rows[0], rows[1:]
    last = len(header) - 1
    return [{name: "" if value == "-" else value for name, value in zip(header, row[:last] + [" ".join(row[last:])])}
            for row in rows]
