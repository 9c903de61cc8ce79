#!/usr/bin/python3
"""Keys of Windows images and their PDBs, shared by scripts/symbolize and
scripts/symbols-archive.

`ld --build-id` (and MSVC's or lld's /DEBUG) writes a CodeView (RSDS)
record into each image's debug directory: a GUID, an age and the name of
the image's PDB. Windows' dbghelp copies it into a minidump's module list
(and corvane.exe's crash handler adds it where Wine's leaves it out). The
build id is that record's GUID as Windows' symbol stores write it, followed
by its age in hex; a PDB carries the same GUID and age. An image without
such a record is known by its header's TimeDateStamp (8 hex digits) and
SizeOfImage (hex), as symbol stores key images. A symbols archive keeps
each file under `<name>/<key>/<name>`.
"""
import dataclasses
import re
import struct

import pefile

IMAGE_DEBUG_TYPE_CODEVIEW = 2
# What a PE image starts with; other files are not read further.
DOS_MAGIC = b"MZ"
# The first bytes of a PDB (MSF 7.00).
MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
# A PDB's stream directory of more than this many bytes is taken as
# damaged: a PDB of hundreds of MB has one of a few hundred KB.
MSF_DIRECTORY_LIMIT = 64 << 20
PDB_INFO_STREAM = 1
PDB_DBI_STREAM = 3


@dataclasses.dataclass
class Image:
    build_id: str  # Empty when the image has no CodeView record.
    time_stamp: int
    size: int  # SizeOfImage.
    pdb_name: str  # The PDB's file name the record names; may be empty.

    @property
    def key(self):
        return image_key(self.build_id, self.time_stamp, self.size)


def image_key(build_id, time_stamp, size):
    """The symbol store's key of an image: its build id, or without one its
    time stamp and size."""
    return build_id or "%08X%x" % (time_stamp, size)


def guid_and_age(guid, age):
    data1, data2, data3 = struct.unpack_from("<IHH", guid)
    return "%08X%04X%04X%s%X" % (data1, data2, data3, guid[8:16].hex().upper(),
                                 age)


def codeview(record):
    """(build id, PDB path as the linker wrote it) of a CodeView record;
    empty for another record."""
    if len(record) < 24 or record[:4] != b"RSDS":
        return "", ""
    build_id = guid_and_age(record[4:20], struct.unpack_from("<I", record,
                                                              20)[0])
    path = record[24:].split(b"\0", 1)[0].decode("utf-8", "surrogateescape")
    return build_id, path


def build_id_of_codeview(record):
    """The build id of a CodeView record; empty for another record."""
    return codeview(record)[0]


def base_name(path):
    """The last part of a Windows or Unix path."""
    return re.split(r"[\\/]", path)[-1]


def image_info(path):
    """The Image of a PE file; None when the file is not a PE image."""
    try:
        with open(path, "rb") as file:
            if file.read(2) != DOS_MAGIC:
                return None
        pe = pefile.PE(str(path), fast_load=True)
    except (pefile.PEFormatError, OSError):
        return None
    try:
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]
        ])
        build_id, pdb_name = "", ""
        for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
            if entry.struct.Type == IMAGE_DEBUG_TYPE_CODEVIEW:
                build_id, pdb_path = codeview(
                    pe.get_data(entry.struct.AddressOfRawData,
                                entry.struct.SizeOfData))
                pdb_name = base_name(pdb_path)
                break
        return Image(build_id, pe.FILE_HEADER.TimeDateStamp,
                     pe.OPTIONAL_HEADER.SizeOfImage, pdb_name)
    except (pefile.PEFormatError, struct.error, AttributeError):
        return None
    finally:
        pe.close()


def read_image(path):
    """(build id, time stamp, image size) of a PE image, the build id empty
    when it has none; None when the file is not a PE image."""
    image = image_info(path)
    if image is None:
        return None
    return image.build_id, image.time_stamp, image.size


def pdb_id(path):
    """The GUID and age of a PDB in the form of a build id (the age of its
    DBI stream, which is what the image's record carries; of its info
    stream when it has none); empty when the file is no readable PDB. Reads
    only the blocks it needs."""
    try:
        with open(path, "rb") as file:
            return _pdb_id(file)
    except (OSError, struct.error, ValueError):
        return ""


def _pdb_id(file):
    header = file.read(56)
    if len(header) < 56 or header[:32] != MSF_MAGIC:
        return ""
    block_size, _, block_count, directory_bytes, _, map_block = \
        struct.unpack_from("<6I", header, 32)
    if block_size not in (512, 1024, 2048, 4096, 8192, 16384, 32768) or \
            not 0 < directory_bytes <= MSF_DIRECTORY_LIMIT:
        return ""

    def blocks(numbers, size):
        parts = []
        for number in numbers:
            if number >= block_count:
                raise ValueError("block out of range")
            file.seek(number * block_size)
            parts.append(file.read(block_size))
        data = b"".join(parts)
        if len(data) < size:
            raise ValueError("short stream")
        return data[:size]

    def count(size):
        return (size + block_size - 1) // block_size

    file.seek(map_block * block_size)
    directory_blocks = struct.unpack(
        "<%dI" % count(directory_bytes),
        file.read(4 * count(directory_bytes)))
    directory = blocks(directory_blocks, directory_bytes)
    streams = struct.unpack_from("<I", directory)[0]
    sizes = struct.unpack_from("<%dI" % streams, directory, 4)
    at = 4 + 4 * streams
    stream_blocks = []
    for size in sizes:
        n = 0 if size == 0xFFFFFFFF else count(size)
        stream_blocks.append(struct.unpack_from("<%dI" % n, directory, at))
        at += 4 * n
    if streams <= PDB_INFO_STREAM or sizes[PDB_INFO_STREAM] < 28:
        return ""
    info = blocks(stream_blocks[PDB_INFO_STREAM][:1], 28)
    age = struct.unpack_from("<I", info, 8)[0]
    if streams > PDB_DBI_STREAM and sizes[PDB_DBI_STREAM] != 0xFFFFFFFF and \
            sizes[PDB_DBI_STREAM] >= 12:
        dbi = blocks(stream_blocks[PDB_DBI_STREAM][:1], 12)
        age = struct.unpack_from("<I", dbi, 8)[0]
    return guid_and_age(info[12:28], age)


def archive_member(name, key):
    """Where a symbols archive keeps the file `name` of that key."""
    return f"{name}/{key}/{name}"
