#!/usr/bin/python3
"""Build ids of Windows images, shared by scripts/symbolize and
scripts/symbols-archive.

`ld --build-id` writes a CodeView (RSDS) record into each image's debug
directory; Windows' dbghelp copies it into a minidump's module list (and
corvane.exe's crash handler adds it where Wine's leaves it out). The build
id is that record's GUID as Windows' symbol stores write it, followed by its
age in hex: the name of the folder that holds the image's symbols in a
symbols archive (`<name>/<build id>/<name>`).
"""
import struct

import pefile

IMAGE_DEBUG_TYPE_CODEVIEW = 2


def build_id_of_codeview(record):
    """The build id of a CodeView record; empty for another record."""
    if len(record) < 24 or record[:4] != b"RSDS":
        return ""
    data1, data2, data3 = struct.unpack_from("<IHH", record, 4)
    age = struct.unpack_from("<I", record, 20)[0]
    return "%08X%04X%04X%s%X" % (data1, data2, data3,
                                 record[12:20].hex().upper(), age)


def read_image(path):
    """(build id, time stamp, image size) of a PE image, the build id empty
    when it has none; None when the file is not a PE image."""
    try:
        pe = pefile.PE(str(path), fast_load=True)
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]
        ])
    except (pefile.PEFormatError, OSError):
        return None
    build_id = ""
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == IMAGE_DEBUG_TYPE_CODEVIEW:
            build_id = build_id_of_codeview(
                pe.get_data(entry.struct.AddressOfRawData,
                            entry.struct.SizeOfData))
            break
    stamp, size = pe.FILE_HEADER.TimeDateStamp, pe.OPTIONAL_HEADER.SizeOfImage
    pe.close()
    return build_id, stamp, size


def archive_member(name, build_id):
    """Where a symbols archive keeps the image `name` of that build id."""
    return f"{name}/{build_id}/{name}"
