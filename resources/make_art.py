#!/usr/bin/env python3
"""Makes the panel's bitmaps and help cursor from the pictures in art/*.txt.

Each picture is drawn one character per pixel, top row first.

    python3 make_art.py           writes art/*.bmp and art/*.cur
    python3 make_art.py --check   remakes them in memory and compares them
                                  byte for byte with the committed files
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")

# The standard 16-colour palette in its usual order, with one character each.
PALETTE = [
    ("#", 0x000000), ("r", 0x800000), ("g", 0x008000), ("y", 0x808000),
    ("b", 0x000080), ("p", 0x800080), ("t", 0x008080), (".", 0xC0C0C0),
    ("+", 0x808080), ("R", 0xFF0000), ("G", 0x00FF00), ("Y", 0xFFFF00),
    ("B", 0x0000FF), ("P", 0xFF00FF), ("T", 0x00FFFF), ("W", 0xFFFFFF),
]
COLOUR_INDEX = {char: index for index, (char, _) in enumerate(PALETTE)}

# Cursor pictures: '.' transparent, '#' black, 'W' white, '~' inverted screen.
CURSOR_BITS = {".": (1, 0), "#": (0, 0), "W": (0, 1), "~": (1, 1)}  # (AND, XOR)

# (picture, size, output); the cursor's hot spot is the tip of its tail.
BITMAPS = [("bulb_201", 16)] + [("arrow_%d" % i, 32) for i in range(210, 218)]
CURSOR = ("help_cursor_30000", 32, (3, 28))


def read_picture(name, size, alphabet):
    path = os.path.join(ART, name + ".txt")
    with open(path, encoding="ascii") as f:
        rows = f.read().splitlines()
    if len(rows) != size or any(len(row) != size for row in rows):
        sys.exit("%s: must be %d rows of %d characters" % (path, size, size))
    for y, row in enumerate(rows):
        for x, char in enumerate(row):
            if char not in alphabet:
                sys.exit("%s:%d: unknown pixel %r at column %d" % (path, y + 1, char, x))
    return rows


def info_header(width, height, bits, image_size, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 0, 0, colours, 0)


def palette_bytes(colours):
    return b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in colours)


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def make_bitmap(rows):
    """A BMP file: BITMAPINFOHEADER, 4 bits per pixel, uncompressed, bottom-up."""
    size = len(rows)
    lines = []
    for row in reversed(rows):
        indexes = [COLOUR_INDEX[c] for c in row]
        lines.append(padded(bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, size, 2))))
    pixels = b"".join(lines)
    info = info_header(size, size, 4, len(pixels), 16) + palette_bytes([c for _, c in PALETTE])
    offset = 14 + len(info)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + pixels


def mask_rows(rows, plane):
    lines = []
    for row in reversed(rows):
        bits = [CURSOR_BITS[c][plane] for c in row]
        packed = bytes(sum(bits[i + j] << (7 - j) for j in range(8)) for i in range(0, len(bits), 8))
        lines.append(padded(packed))
    return b"".join(lines)


def make_cursor(rows, hot_spot):
    """A .cur file with one monochrome image: XOR mask, then AND mask."""
    size = len(rows)
    xor_mask, and_mask = mask_rows(rows, 1), mask_rows(rows, 0)
    image = (info_header(size, 2 * size, 1, len(xor_mask) + len(and_mask), 2)
             + palette_bytes([0x000000, 0xFFFFFF]) + xor_mask + and_mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 2, 0, hot_spot[0], hot_spot[1], len(image), 6 + 16)
    return directory + entry + image


def outputs():
    for name, size in BITMAPS:
        yield name + ".bmp", make_bitmap(read_picture(name, size, COLOUR_INDEX))
    name, size, hot_spot = CURSOR
    yield name + ".cur", make_cursor(read_picture(name, size, CURSOR_BITS), hot_spot)


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for file_name, data in outputs():
        path = os.path.join(ART, file_name)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(file_name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        sys.exit("out of date (run make_art.py): " + ", ".join(stale))


if __name__ == "__main__":
    main()
