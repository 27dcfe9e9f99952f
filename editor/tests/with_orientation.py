#!/usr/bin/env python3
"""Writes a copy of a JPEG with an EXIF block that holds only an orientation.

    with_orientation.py IN.jpg ORIENTATION OUT.jpg

The block goes right after the start of image (before any JFIF segment, as
cameras write it); the pixels and the other segments stay as they are.
"""
import struct
import sys

source, orientation, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(source, "rb").read()
assert data[:2] == b"\xff\xd8", "not a JPEG"
# Little-endian TIFF: one directory with one entry, Orientation (SHORT, 1).
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
payload = b"Exif\0\0" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
open(target, "wb").write(data[:2] + segment + data[2:])
