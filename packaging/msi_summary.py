#!/usr/bin/python3
"""Sets what wixl stamps into an MSI's summary information from the moment.

packaging/msi_summary.py <package.msi> <package-code>

wixl writes a random package code (the summary's revision number) and the
current time as the package's creation and last-saved times. This rewrites
those three values in place: the package code given (a GUID in braces,
derived by the caller from the package's contents) and both times from
SOURCE_DATE_EPOCH (seconds since 1970, UTC; 1980-01-01 when unset). Every
other byte of the file stays as it is, so two builds of the same inputs give
the same file.

The summary information is the stream "\\x05SummaryInformation" of the
MSI's compound file, a property set (MS-OLEPS); the three values keep their
sizes, so the stream is patched where it lies in the file.

Exit status: 0 when the values were set, 1 when the file is not such a
package or lacks one of them, 2 on a usage error.
"""

import os
import pathlib
import re
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent /
                       "scripts" / "lib"))
import tool  # noqa: E402

SUMMARY_STREAM = "\x05SummaryInformation"
# Property ids of the summary information set, and the types they carry.
PID_REVISION_NUMBER = 9
PID_CREATE_TIME = 12
PID_LAST_SAVE_TIME = 13
VT_LPSTR = 30
VT_FILETIME = 64
ZIP_EPOCH = 315532800
# FILETIME counts 100 ns from 1601-01-01.
FILETIME_1970 = 116444736000000000

# Compound file markers (MS-CFB).
CFB_SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")
END_OF_CHAIN = 0xFFFFFFFE
MAX_REGULAR_SECTOR = 0xFFFFFFFA


class NotAPackage(Exception):
    pass


class CompoundFile:
    """Just enough of MS-CFB to find where a stream's bytes lie."""

    def __init__(self, data):
        if data[:8] != CFB_SIGNATURE:
            raise NotAPackage("not a compound file")
        self.data = data
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
        (fat_count, first_dir, _, self.mini_cutoff, first_minifat,
         minifat_count, first_difat, difat_count) = struct.unpack_from(
             "<IIIIIIII", data, 0x2C)
        fat_sectors = list(struct.unpack_from("<109I", data, 0x4C))
        sector = first_difat
        for _ in range(difat_count):
            entries = struct.unpack_from(
                f"<{self.sector_size // 4}I", data, self.offset(sector))
            fat_sectors.extend(entries[:-1])
            sector = entries[-1]
        self.fat = []
        for sector in fat_sectors[:fat_count]:
            self.fat.extend(struct.unpack_from(
                f"<{self.sector_size // 4}I", data, self.offset(sector)))
        self.minifat = []
        for sector in self.chain(first_minifat)[:minifat_count]:
            self.minifat.extend(struct.unpack_from(
                f"<{self.sector_size // 4}I", data, self.offset(sector)))
        directory = b"".join(
            data[self.offset(s):self.offset(s) + self.sector_size]
            for s in self.chain(first_dir))
        self.entries = [directory[i:i + 128]
                        for i in range(0, len(directory), 128)]
        self.mini_stream = self.chain(self.entry_start(self.entries[0]))

    def offset(self, sector):
        if sector > MAX_REGULAR_SECTOR:
            raise NotAPackage("a sector chain ends early")
        return (sector + 1) * self.sector_size

    def chain(self, start, table=None):
        table = self.fat if table is None else table
        sectors = []
        while start != END_OF_CHAIN:
            if start >= len(table) or len(sectors) > len(table):
                raise NotAPackage("a broken sector chain")
            sectors.append(start)
            start = table[start]
        return sectors

    @staticmethod
    def entry_start(entry):
        return struct.unpack_from("<I", entry, 116)[0]

    def stream_offsets(self, name):
        """The file offset of each byte of the stream <name>."""
        for entry in self.entries:
            length = struct.unpack_from("<H", entry, 64)[0]
            if length < 2 or entry[:length - 2].decode("utf-16-le") != name:
                continue
            size = struct.unpack_from("<Q", entry, 120)[0]
            start = self.entry_start(entry)
            if size >= self.mini_cutoff:
                unit, sectors = self.sector_size, self.chain(start)
                place = self.offset
            else:
                unit = self.mini_sector_size
                sectors = self.chain(start, self.minifat)
                place = self.mini_offset
            offsets = []
            for sector in sectors:
                base = place(sector)
                offsets.extend(range(base, base + unit))
            if len(offsets) < size:
                raise NotAPackage(f"stream {name!r} is cut short")
            return offsets[:size]
        raise NotAPackage(f"no stream {name!r}")

    def mini_offset(self, mini_sector):
        position = mini_sector * self.mini_sector_size
        index, within = divmod(position, self.sector_size)
        if index >= len(self.mini_stream):
            raise NotAPackage("a mini sector outside the mini stream")
        return self.offset(self.mini_stream[index]) + within


def summary_values(stream):
    """Maps property id to (type, offset of its value) in the stream."""
    if len(stream) < 48 or stream[:2] != b"\xfe\xff":
        raise NotAPackage("the summary is no property set")
    section = struct.unpack_from("<I", stream, 44)[0]
    _, count = struct.unpack_from("<II", stream, section)
    values = {}
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        kind = struct.unpack_from("<I", stream, section + at)[0]
        values[pid] = (kind, section + at + 4)
    return values


def patched_summary(stream, package_code, epoch):
    stream = bytearray(stream)
    values = summary_values(stream)
    filetime = struct.pack("<Q", FILETIME_1970 + epoch * 10_000_000)
    for pid in (PID_CREATE_TIME, PID_LAST_SAVE_TIME):
        kind, at = values.get(pid, (None, 0))
        if kind != VT_FILETIME:
            raise NotAPackage(f"summary property {pid} is not a time")
        stream[at:at + 8] = filetime
    kind, at = values.get(PID_REVISION_NUMBER, (None, 0))
    if kind != VT_LPSTR:
        raise NotAPackage("the summary has no package code")
    length = struct.unpack_from("<I", stream, at)[0]
    code = package_code.encode("ascii") + b"\0"
    if length != len(code):
        raise NotAPackage("the package code wixl wrote is not a GUID")
    stream[at + 4:at + 4 + length] = code
    return stream


def package_code(text):
    if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", text):
        raise ValueError(text)
    return text


def main(argv):
    parser = tool.ArgumentParser(__doc__)
    parser.add_argument("path", metavar="package.msi")
    parser.add_argument("package_code", metavar="package-code",
                        type=package_code,
                        help="{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, in capitals")
    options = parser.parse_args(argv[1:])
    path, package_code_given = options.path, options.package_code
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", ZIP_EPOCH))
    try:
        with open(path, "r+b") as package:
            data = package.read()
            offsets = CompoundFile(data).stream_offsets(SUMMARY_STREAM)
            stream = patched_summary(bytes(data[o] for o in offsets),
                                     package_code_given, epoch)
            for offset, byte in zip(offsets, stream):
                if data[offset] != byte:
                    package.seek(offset)
                    package.write(bytes((byte,)))
    except (OSError, NotAPackage, struct.error, UnicodeDecodeError) as error:
        raise tool.Failure(f"{path}: {error}") from error
    return 0


if __name__ == "__main__":
    tool.main(main)
