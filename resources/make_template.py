#!/usr/bin/env python3
"""Writes dialog template 101, the parameter panel, as raw DLGTEMPLATE bytes.

The resource compiler writes named window classes in capitals and the button
and static classes as names, so the panel's template is made here instead.

    python3 make_template.py           writes panel_template.bin
    python3 make_template.py --check   compares it byte for byte with the file
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "panel_template.bin")
PARMS_H = os.path.join(HERE, "..", "parms", "parms.h")

WS_CHILD, WS_VISIBLE, WS_DISABLED = 0x40000000, 0x10000000, 0x08000000
WS_CLIPSIBLINGS, WS_GROUP, WS_TABSTOP = 0x04000000, 0x00020000, 0x00010000
DS_SETFONT = 0x40
BS_PUSHBUTTON, SS_LEFT, SS_RIGHT = 0x0, 0x0, 0x2
TBS_AUTOTICKS, TBS_TOP = 0x1, 0x4
IBS_NOFACE, IBS_BITMAP, IBS_FLAT = 0x0002, 0x0004, 0x0100  # direction button styles

BUTTON, STATIC = 0x0080, 0x0082  # classes by ordinal
DIRECTION = WS_CHILD | WS_VISIBLE | WS_TABSTOP | IBS_BITMAP
CENTRE = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_TABSTOP | IBS_FLAT | IBS_BITMAP | IBS_NOFACE
READOUT = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT
LABEL = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT
SLIDER = WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_TOP

HEADER_STYLE = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_SETFONT
HEADER_RECT = (0, 0, 106, 130)
FONT = (8, "LumoraFontPlaceHolder!")

GRID_LEFT, GRID_TOP, CELL = 35, 22, 12  # the direction buttons' 3 x 3 grid
CENTRE_ID, CENTRE_CELL = 201, (1, 1)    # the lamp in its middle


def direction_cells():
    """(row, column, value) of each direction, from kDirections in parms.h:
    the outer cells of the grid (the header says why)."""
    with open(PARMS_H, encoding="utf-8") as f:
        rows = re.findall(r'\{(\d+), "\w+", [-+]?\d+, [-+]?\d+, (\d+), (\d+), IDB_DIRECTION_\w+\}', f.read())
    if len(rows) != 8:
        sys.exit("parms.h: expected the eight rows of kDirections, found %d" % len(rows))
    return [(int(row), int(column), int(value)) for value, row, column in rows]


def grid_items():
    """The direction buttons and the lamp, row by row in tab order."""
    cells = direction_cells() + [CENTRE_CELL + (None,)]
    items = []
    for row, column, value in sorted(cells, key=lambda cell: cell[:2]):
        identifier, style = (CENTRE_ID, CENTRE) if value is None else (value, DIRECTION)
        items.append((identifier, "tvxicon", "", GRID_LEFT + CELL * column, GRID_TOP + CELL * row, CELL, CELL, style))
    return items


# (id, class, text, x, y, cx, cy, style) in tab order.
ITEMS = [
    (30000, BUTTON, "Crazel", 13, 5, 80, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON),
    *grid_items(),
    (225, STATIC, "99", 71, 61, 21, 8, READOUT),
    (-1, STATIC, "Brightness", 14, 61, 50, 8, LABEL),
    (224, "msctls_trackbar32", "0 0 10 1 1 0", 13, 70, 80, 12, SLIDER),
    (221, STATIC, "999", 71, 83, 21, 8, READOUT),
    (-1, STATIC, "Crack Spacing", 14, 83, 50, 8, LABEL),
    (220, "msctls_trackbar32", "0 0 100 4 10 0", 13, 92, 80, 12, SLIDER),
    (223, STATIC, "99", 71, 106, 21, 8, READOUT),
    (-1, STATIC, "Crack Depth", 14, 106, 50, 8, LABEL),
    (222, "msctls_trackbar32", "0 0 10 1 1 0", 13, 115, 80, 12, SLIDER),
]


def text(value):
    return value.encode("utf-16-le") + b"\0\0"


def name_or_ordinal(value):
    return struct.pack("<HH", 0xFFFF, value) if isinstance(value, int) else text(value)


def align(data):
    return data + b"\0" * (-len(data) % 4)


def template():
    x, y, cx, cy = HEADER_RECT
    data = struct.pack("<IIHhhhh", HEADER_STYLE, 0, len(ITEMS), x, y, cx, cy)
    data += b"\0\0" + b"\0\0" + b"\0\0"  # no menu, the system dialog class, no title
    data += struct.pack("<H", FONT[0]) + text(FONT[1])
    for identifier, window_class, caption, x, y, cx, cy, style in ITEMS:
        data = align(data)
        data += struct.pack("<IIhhhhH", style, 0, x, y, cx, cy, identifier & 0xFFFF)
        data += name_or_ordinal(window_class) + text(caption) + b"\0\0"  # no creation data
    return data


def main():
    data = template()
    if "--check" in sys.argv[1:]:
        try:
            with open(OUTPUT, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:
            sys.exit("out of date (run make_template.py): panel_template.bin")
        return
    with open(OUTPUT, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
