#!/usr/bin/python3
"""Packs files into one input of the fuzz targets that read several files
(a disk and its parents, a descriptor and its extents).

    fuzz-pack.py OUTPUT FILE [FILE ...]
    fuzz-pack.py OUTPUT NAME=FILE [NAME=FILE ...]

Each file goes in under its base name (or NAME) as
[u8 name length][name][u32 LE data length][data]; the first is the one the
target opens. At most 8 files; names of [A-Za-z0-9._-].
"""
import os
import re
import struct
import sys

NAME = re.compile(r"^[A-Za-z0-9._-]{1,255}$")


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    output, items = argv[1], argv[2:]
    if len(items) > 8:
        sys.stderr.write("fuzz-pack.py: at most 8 files\n")
        return 2
    packed = bytearray()
    seen = set()
    for item in items:
        name, _, path = item.partition("=") if "=" in item else (os.path.basename(item), "", item)
        if not NAME.match(name) or name in (".", "..") or name in seen:
            sys.stderr.write("fuzz-pack.py: bad or repeated name: %r\n" % name)
            return 2
        seen.add(name)
        with open(path, "rb") as f:
            data = f.read()
        if len(data) >= 1 << 32:
            sys.stderr.write("fuzz-pack.py: %s is too large\n" % path)
            return 2
        encoded = name.encode("ascii")
        packed += bytes([len(encoded)]) + encoded + struct.pack("<I", len(data)) + data
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(packed)
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
