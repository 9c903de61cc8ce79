#!/usr/bin/env python3
"""Draws the corvane application icon and writes it as app_icon.ico.

The icon holds seven 32-bit images, 16, 24, 32, 48, 64, 128 and 256 pixels
square: the small ones as bottom-up BGRA bitmaps with an AND mask, the 256
pixel one as PNG, as Windows expects for that size. Standard library only;
the output is deterministic, so rerunning the script reproduces the committed
file byte for byte.

Usage: make_app_icon.py [output.ico]   (default: app_icon.ico beside this file)
"""

import math
import os
import pathlib
import struct
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent.parent /
                       "scripts" / "lib"))
import tool  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

BACKGROUND_TOP = (0x1F, 0x4E, 0x79)
BACKGROUND_BOTTOM = (0x0B, 0x24, 0x3B)
RING = (0xF2, 0xF5, 0xF8)
ACCENT = (0xFF, 0xB3, 0x00)


def inside_rounded_square(x, y):
    """Unit coordinates in [0, 1); a square with rounded corners."""
    margin, radius = 0.04, 0.2
    lo, hi = margin + radius, 1.0 - margin - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def shade(x, y):
    """Colour (r, g, b, a) of one sample at unit coordinates."""
    if not inside_rounded_square(x, y):
        return (0, 0, 0, 0)
    dx, dy = x - 0.5, y - 0.5
    distance = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(-dy, dx)) % 360.0
    # A "C": a ring open towards the right, with a dot in the opening.
    if 0.22 <= distance <= 0.34 and not (angle < 40.0 or angle > 320.0):
        return RING + (255,)
    if math.hypot(x - 0.76, y - 0.5) <= 0.07:
        return ACCENT + (255,)
    t = y
    colour = tuple(
        round(top + (bottom - top) * t)
        for top, bottom in zip(BACKGROUND_TOP, BACKGROUND_BOTTOM))
    return colour + (255,)


def render(size):
    """Rows of (r, g, b, a) tuples, top row first, supersampled."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((px + (sx + 0.5) / n) / size,
                                       (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                pixel = tuple(round(c / acc[3]) for c in acc[:3])
            else:
                pixel = (0, 0, 0)
            row.append(pixel + (round(alpha),))
        rows.append(row)
    return rows


def bitmap_image(rows):
    """BITMAPINFOHEADER, BGRA pixels bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        mask_row = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                mask_row[x // 8] |= 0x80 >> (x % 8)
        mask += mask_row
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def png_image(rows):
    """An RGBA PNG of the rows."""
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return (struct.pack('>I', len(data)) + body +
                struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            chunk(b'IEND', b''))


def icon_file():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append(png_image(rows) if size >= 256 else bitmap_image(rows))
    out = struct.pack('<HHH', 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data),
                           offset)
        offset += len(data)
    return out + b''.join(images)


def main(argv):
    parser = tool.ArgumentParser(__doc__)
    parser.add_argument('output', metavar='output.ico', nargs='?',
                        default=os.path.join(os.path.dirname(
                            os.path.abspath(__file__)), 'app_icon.ico'))
    options = parser.parse_args(argv[1:])
    try:
        with open(options.output, 'wb') as f:
            f.write(icon_file())
    except OSError as error:
        raise tool.Failure(str(error)) from error
    return 0


if __name__ == '__main__':
    tool.main(main)
