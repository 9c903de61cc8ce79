#!/usr/bin/python3
"""Makes the zip of a bundle, the same bytes from the same files.

packaging/make_zip.py <folder> <name> <output.zip>

Writes <output.zip> with every file and folder under <folder>, inside a top
folder <name>/. Nothing of the machine or the moment gets in: entries in
byte order of their paths (folders before what they hold), each with the
time of SOURCE_DATE_EPOCH (seconds since 1970, UTC; 1980-01-01 when unset,
the earliest a zip can say), made-on "MS-DOS" with only the directory
attribute on folders, and deflate at level 9. Symbolic links are followed;
a link to a folder is refused, as it could loop.

Exit status: 0 when the zip was made, 1 when a file could not be read or
the zip written (no output is left then), 2 on a usage error.
"""

import os
import pathlib
import sys
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent /
                       "scripts" / "lib"))
import tool  # noqa: E402

# Zip times count from 1980, in the two-second steps of MS-DOS.
ZIP_EPOCH = 315532800
# Attribute bits of an MS-DOS directory entry.
DOS_DIRECTORY = 0x10
COMPRESSION_LEVEL = 9


def entry_time():
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", ZIP_EPOCH)),
                ZIP_EPOCH)
    return time.gmtime(epoch)[:6]


def entries(folder):
    """Relative paths (with "/" after folders) in a fixed order."""
    found = []
    for parent, dirs, files in os.walk(folder):
        relative = os.path.relpath(parent, folder)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        for name in dirs:
            if os.path.islink(os.path.join(parent, name)):
                raise OSError(f"{prefix}{name}: a link to a folder")
            found.append(prefix + name + "/")
        found.extend(prefix + name for name in files)
    return sorted(found, key=lambda path: path.encode("utf-8"))


def make_entry(path, when):
    info = zipfile.ZipInfo(path, date_time=when)
    info.create_system = 0  # MS-DOS: no Unix owner or mode bits
    if path.endswith("/"):
        info.external_attr = DOS_DIRECTORY
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.external_attr = 0
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write_zip(folder, name, output):
    when = entry_time()
    with zipfile.ZipFile(output, "w") as archive:
        archive.writestr(make_entry(name + "/", when), b"")
        for path in entries(folder):
            info = make_entry(f"{name}/{path}", when)
            if path.endswith("/"):
                archive.writestr(info, b"")
                continue
            with open(os.path.join(folder, path), "rb") as source:
                data = source.read()
            archive.writestr(info, data, compresslevel=COMPRESSION_LEVEL)


def main(argv):
    parser = tool.ArgumentParser(__doc__)
    parser.add_argument("folder")
    parser.add_argument("name")
    parser.add_argument("output", metavar="output.zip")
    options = parser.parse_args(argv[1:])
    if not os.path.isdir(options.folder):
        parser.error(f"no folder '{options.folder}'")
    if not options.name:
        parser.error("the top folder's name is empty")
    try:
        write_zip(options.folder, options.name, options.output)
    except (OSError, ValueError) as error:
        try:
            os.remove(options.output)
        except OSError:
            pass
        raise tool.Failure(str(error)) from error
    return 0


if __name__ == "__main__":
    tool.main(main)
