#!/usr/bin/env python3
"""Writes small image files whose resolution and orientation tags stand in
every variant the tags reader has to read as libvips does:
    make_tag_files.py OUT-DIR [CJPEG]
JPEG files are cjpeg's (from libjpeg-turbo-progs) with their APP blocks
replaced; PNG and TIFF files are written here. The pixels are a smooth
pattern with some noise, so that a decoder's differences show."""
import os
import struct
import subprocess
import sys
import zlib

WIDTH, HEIGHT = 40, 24


def pattern_rgb():
    out = bytearray()
    seed = 12345
    for y in range(HEIGHT):
        for x in range(WIDTH):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (seed >> 16) % 32
            out += bytes(((x * 6 + noise) % 256, (y * 10 + noise) % 256, (x * y + 3 * noise) % 256))
    return bytes(out)


# ---- TIFF structures (EXIF payloads and TIFF files) ----

def ifd_entry(little, tag, kind, count, value):
    """One 12-byte entry; `value` is the 4 bytes of the value field."""
    e = '<' if little else '>'
    return struct.pack(e + 'HHI', tag, kind, count) + value


def short_value(little, v):
    e = '<' if little else '>'
    return struct.pack(e + 'HH', v, 0)


def long_value(little, v):
    return struct.pack(('<' if little else '>') + 'I', v)


def tiff_block(little, entries, ifd1=()):
    """A TIFF header and IFD0 of `entries`: (tag, kind, count, value), where a
    RATIONAL/SRATIONAL value is (numerator, denominator) placed after the
    directory and anything else is an int for a SHORT or LONG field."""
    e = '<' if little else '>'
    head = (b'II' if little else b'MM') + struct.pack(e + 'HI', 42, 8)

    def directory(items, at, next_offset):
        extra_at = at + 2 + 12 * len(items) + 4
        body, extra = b'', b''
        for tag, kind, count, value in items:
            if kind in (5, 10):
                field = long_value(little, extra_at + len(extra))
                extra += struct.pack(e + ('II' if kind == 5 else 'ii'), *value)
            elif kind == 3:
                field = short_value(little, value)
            else:
                field = long_value(little, value)
            body += ifd_entry(little, tag, kind, count, field)
        return struct.pack(e + 'H', len(items)) + body + struct.pack(e + 'I', next_offset), extra

    first_len = 2 + 12 * len(entries) + 4 + sum(8 for t in entries if t[1] in (5, 10))
    ifd1_at = 8 + first_len if ifd1 else 0
    d0, x0 = directory(entries, 8, ifd1_at)
    out = head + d0 + x0
    if ifd1:
        d1, x1 = directory(ifd1, ifd1_at, 0)
        out += d1 + x1
    return out


XRES, YRES, UNIT, ORIENT = 0x011A, 0x011B, 0x0128, 0x0112


def resolution(x, y=None, unit=2, kind=5, unit_kind=3, little=False):
    y = x if y is None else y
    items = [(XRES, kind, 1, x), (YRES, 5, 1, y)]
    if unit is not None:
        items.append((UNIT, unit_kind, 1, unit))
    return items


# ---- JPEG ----

def segment(marker, body):
    return bytes((0xFF, marker)) + struct.pack('>H', len(body) + 2) + body


def jfif(unit, x, y=None, length=14):
    y = x if y is None else y
    body = b'JFIF\0' + bytes((1, 1, unit)) + struct.pack('>HH', x, y) + b'\0\0'
    return segment(0xE0, body[:length])


def exif(tiff):
    return segment(0xE1, b'Exif\0\0' + tiff)


def split_jpeg(data):
    """SOI, the segments before the first SOF, the SOF up to the first SOS,
    the rest (the first scan onwards)."""
    at, before, frame = 2, [], []
    while True:
        marker = data[at + 1]
        if marker == 0xDA:
            return before, frame, data[at:]
        length = struct.unpack('>H', data[at + 2:at + 4])[0]
        piece = data[at:at + 2 + length]
        if 0xE0 <= marker <= 0xEF:
            pass  # cjpeg's own APP blocks are dropped
        elif frame or (0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC)):
            frame.append(piece)
        else:
            before.append(piece)
        at += 2 + length


def jpeg(base, blocks=(), after_frame=(), after_scan=()):
    before, frame, rest = base
    data = b'\xff\xd8' + b''.join(blocks) + b''.join(before) + b''.join(frame) + b''.join(after_frame)
    if after_scan:
        # After the first scan's data: before the next marker that is not a
        # restart marker or a stuffed byte.
        at = 2
        while not (rest[at] == 0xFF and rest[at + 1] not in (0x00, *range(0xD0, 0xD8))):
            at += 1
        rest = rest[:at] + b''.join(after_scan) + rest[at:]
    return data + rest


def cjpeg(tool, ppm, *options):
    return subprocess.run([tool, *options, ppm], check=True, stdout=subprocess.PIPE).stdout


# ---- PNG ----

def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(before=(), after=()):
    rgb = pattern_rgb()
    raw = b''.join(b'\0' + rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3] for y in range(HEIGHT))
    ihdr = struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + b''.join(before) + chunk(b'IDAT', zlib.compress(raw)) +
            b''.join(after) + chunk(b'IEND', b''))


def phys(x, y, unit):
    return chunk(b'pHYs', struct.pack('>IIB', x, y, unit))


# ---- TIFF files ----

def tiff_file(little, tags):
    """An uncompressed RGB TIFF with `tags` added to its directory."""
    e = '<' if little else '>'
    rgb = pattern_rgb()
    items = [(256, 3, 1, WIDTH), (257, 3, 1, HEIGHT), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 2),
             (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, HEIGHT), (279, 4, 1, len(rgb))] + list(tags)
    items.sort(key=lambda t: t[0])
    dir_len = 2 + 12 * len(items) + 4
    extra_at = 8 + dir_len
    extra = b''
    bits_at = extra_at
    extra += struct.pack(e + 'HHH', 8, 8, 8)
    rationals = {}
    for i, (tag, kind, count, value) in enumerate(items):
        if kind in (5, 10):
            rationals[i] = extra_at + len(extra)
            extra += struct.pack(e + ('II' if kind == 5 else 'ii'), *value)
    strip_at = extra_at + len(extra)
    body = b''
    for i, (tag, kind, count, value) in enumerate(items):
        if tag == 258:
            field = long_value(little, bits_at)
        elif tag == 273:
            field = long_value(little, strip_at)
        elif kind in (5, 10):
            field = long_value(little, rationals[i])
        elif kind == 3:
            field = short_value(little, value)
        else:
            field = long_value(little, value)
        body += ifd_entry(little, tag, kind, count, field)
    head = (b'II' if little else b'MM') + struct.pack(e + 'HI', 42, 8)
    return head + struct.pack(e + 'H', len(items)) + body + struct.pack(e + 'I', 0) + extra + rgb


def main():
    out = sys.argv[1]
    tool = sys.argv[2] if len(sys.argv) > 2 else 'cjpeg'
    os.makedirs(out, exist_ok=True)
    ppm = os.path.join(out, 'pattern.ppm')
    with open(ppm, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (WIDTH, HEIGHT) + pattern_rgb())
    base = split_jpeg(cjpeg(tool, ppm, '-quality', '85'))
    progressive = split_jpeg(cjpeg(tool, ppm, '-quality', '85', '-progressive'))
    files = {}

    def add(name, data):
        files[name] = data

    be, le = False, True
    add('jpeg-plain.jpg', jpeg(base))
    add('jpeg-jfif-inch.jpg', jpeg(base, [jfif(1, 300)]))
    add('jpeg-jfif-cm.jpg', jpeg(base, [jfif(2, 118)]))
    add('jpeg-jfif-no-unit.jpg', jpeg(base, [jfif(0, 300)]))
    add('jpeg-jfif-density-1.jpg', jpeg(base, [jfif(1, 1, 300)]))
    add('jpeg-jfif-x-y-differ.jpg', jpeg(base, [jfif(1, 300, 150)]))
    add('jpeg-jfif-short.jpg', jpeg(base, [jfif(1, 300, length=12)]))
    add('jpeg-jfif-two.jpg', jpeg(base, [jfif(1, 300), jfif(1, 150)]))
    add('jpeg-jfif-after-frame.jpg', jpeg(base, after_frame=[jfif(1, 300)]))
    add('jpeg-jfif-before-and-after-frame.jpg', jpeg(base, [jfif(1, 300)], after_frame=[jfif(1, 200)]))
    add('jpeg-exif-inch-be.jpg', jpeg(base, [exif(tiff_block(be, resolution((300, 1))))]))
    add('jpeg-exif-inch-le.jpg', jpeg(base, [exif(tiff_block(le, resolution((300, 1))))]))
    add('jpeg-exif-cm.jpg', jpeg(base, [exif(tiff_block(be, resolution((1181, 10), unit=3)))]))
    add('jpeg-exif-unit-none.jpg', jpeg(base, [exif(tiff_block(be, resolution((12, 1), unit=1)))]))
    add('jpeg-exif-unit-missing.jpg', jpeg(base, [exif(tiff_block(be, resolution((300, 1), unit=None)))]))
    add('jpeg-exif-unit-4.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, resolution((300, 1), unit=4)))]))
    add('jpeg-exif-unit-long.jpg', jpeg(base, [exif(tiff_block(be, resolution((300, 1), unit_kind=4)))]))
    add('jpeg-exif-unit-long-le.jpg', jpeg(base, [exif(tiff_block(le, resolution((300, 1), unit_kind=4)))]))
    add('jpeg-exif-x-srational.jpg', jpeg(base, [exif(tiff_block(be, resolution((300, 1), kind=10)))]))
    add('jpeg-exif-x-srational-negative.jpg', jpeg(base, [exif(tiff_block(be, resolution((-300, 1), (300, 1), kind=10)))]))
    add('jpeg-exif-x-long.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, [(XRES, 4, 1, 300), (YRES, 5, 1, (300, 1)), (UNIT, 3, 1, 2)]))]))
    add('jpeg-exif-x-two-values.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, [(XRES, 5, 2, (300, 1)), (YRES, 5, 1, (300, 1)), (UNIT, 3, 1, 2)]))]))
    add('jpeg-exif-no-y.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, [(XRES, 5, 1, (300, 1)), (UNIT, 3, 1, 2)]))]))
    add('jpeg-exif-zero-denominator.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, resolution((300, 0))))]))
    add('jpeg-exif-zero.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, resolution((0, 1))))]))
    add('jpeg-exif-huge.jpg', jpeg(base, [exif(tiff_block(be, resolution((4000000000, 1))))]))
    add('jpeg-exif-fraction.jpg', jpeg(base, [exif(tiff_block(be, resolution((7199, 100))))]))
    add('jpeg-exif-over-jfif.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, resolution((300, 1))))]))
    add('jpeg-exif-before-jfif.jpg', jpeg(base, [exif(tiff_block(be, resolution((300, 1)))), jfif(1, 200)]))
    add('jpeg-exif-two.jpg', jpeg(base, [exif(tiff_block(be, resolution((300, 1)))), exif(tiff_block(be, resolution((150, 1))))]))
    add('jpeg-exif-after-frame.jpg', jpeg(base, after_frame=[exif(tiff_block(be, resolution((300, 1)) + [(ORIENT, 3, 1, 6)]))]))
    add('jpeg-exif-ifd1-only.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, [(ORIENT, 3, 1, 1)], ifd1=resolution((300, 1))))]))
    add('jpeg-exif-bad-offset.jpg', jpeg(base, [jfif(1, 200), exif(tiff_block(be, resolution((300, 1)))[:30])]))
    add('jpeg-exif-no-zeros-then-good.jpg', jpeg(base, [jfif(1, 200), segment(0xE1, b'ExifXX' + tiff_block(be, resolution((150, 1)))), exif(tiff_block(be, resolution((300, 1))))]))
    add('jpeg-exif-unit-two-values.jpg', jpeg(base, [exif(tiff_block(be, [(XRES, 5, 1, (300, 1)), (YRES, 5, 1, (300, 1)), (UNIT, 3, 2, 3)]))]))
    add('jpeg-exif-garbage-before-marker.jpg', jpeg(base, [jfif(1, 200), b'\x00\x17', jfif(1, 300)]))
    add('jpeg-exif-not-tiff.jpg', jpeg(base, [jfif(1, 200), segment(0xE1, b'Exif\0\0XX*\0\0\0\0\x08' + bytes(20))]))
    for value in (2, 3, 4, 5, 6, 7, 8, 0, 9, 300):
        add('jpeg-orientation-%d.jpg' % value, jpeg(base, [exif(tiff_block(be, [(ORIENT, 3, 1, value)]))]))
    add('jpeg-orientation-6-le.jpg', jpeg(base, [exif(tiff_block(le, [(ORIENT, 3, 1, 6)]))]))
    add('jpeg-orientation-long.jpg', jpeg(base, [exif(tiff_block(be, [(ORIENT, 4, 1, 6)]))]))
    add('jpeg-orientation-long-le.jpg', jpeg(base, [exif(tiff_block(le, [(ORIENT, 4, 1, 6)]))]))
    add('jpeg-orientation-two-values.jpg', jpeg(base, [exif(tiff_block(be, [(ORIENT, 3, 2, 6)]))]))
    add('jpeg-orientation-two-blocks.jpg', jpeg(base, [exif(tiff_block(be, [(ORIENT, 3, 1, 6)])), exif(tiff_block(be, [(ORIENT, 3, 1, 3)]))]))
    add('jpeg-orientation-ifd1.jpg', jpeg(base, [exif(tiff_block(be, [(XRES, 5, 1, (72, 1))], ifd1=[(ORIENT, 3, 1, 6)]))]))
    add('jpeg-progressive-jfif.jpg', jpeg(progressive, [jfif(1, 96)]))
    add('jpeg-progressive-after-scan.jpg', jpeg(progressive, [jfif(1, 96)], after_scan=[jfif(1, 300), exif(tiff_block(be, resolution((200, 1)) + [(ORIENT, 3, 1, 6)]))]))

    add('png-plain.png', png())
    add('png-phys-metre.png', png([phys(11811, 11811, 1)]))
    add('png-phys-metre-xy-differ.png', png([phys(11811, 5906, 1)]))
    add('png-phys-unit-0.png', png([phys(3, 2, 0)]))
    add('png-phys-unit-0-square.png', png([phys(1, 1, 0)]))
    add('png-phys-unit-2.png', png([phys(11811, 11811, 2)]))
    add('png-phys-after-idat.png', png(after=[phys(11811, 11811, 1)]))
    add('png-phys-zero.png', png([phys(0, 0, 1)]))
    add('png-phys-huge.png', png([phys(4000000000, 4000000000, 1)]))
    add('png-phys-two.png', png([phys(11811, 11811, 1), phys(5906, 5906, 1)]))
    add('png-phys-bad-checksum.png', png([phys(11811, 11811, 1)[:-1] + b'x']))
    add('png-phys-short.png', png([chunk(b'pHYs', struct.pack('>IIB', 11811, 11811, 1)[:8])]))
    add('png-exif-orientation.png', png([chunk(b'eXIf', tiff_block(be, [(ORIENT, 3, 1, 6)]))]))
    add('png-exif-orientation-le.png', png([chunk(b'eXIf', tiff_block(le, [(ORIENT, 3, 1, 8)]))]))
    add('png-exif-resolution.png', png([phys(11811, 11811, 1), chunk(b'eXIf', tiff_block(be, resolution((150, 1))))]))
    add('png-exif-after-idat.png', png(after=[chunk(b'eXIf', tiff_block(be, [(ORIENT, 3, 1, 6)]))]))

    add('tiff-plain.tif', tiff_file(le, []))
    add('tiff-resolution.tif', tiff_file(le, resolution((300, 1))))
    add('tiff-resolution-cm.tif', tiff_file(le, resolution((118, 1), unit=3)))
    add('tiff-resolution-no-unit.tif', tiff_file(le, resolution((12, 1), unit=1)))
    add('tiff-resolution-unit-missing.tif', tiff_file(le, resolution((300, 1), unit=None)))
    add('tiff-resolution-fraction.tif', tiff_file(be, resolution((7199, 100))))
    add('tiff-orientation-6.tif', tiff_file(le, [(ORIENT, 3, 1, 6)]))
    add('tiff-orientation-6-be.tif', tiff_file(be, [(ORIENT, 3, 1, 6)]))
    add('tiff-orientation-long.tif', tiff_file(le, [(ORIENT, 4, 1, 6)]))
    add('tiff-orientation-9.tif', tiff_file(le, [(ORIENT, 3, 1, 9)]))
    add('tiff-orientation-0.tif', tiff_file(le, [(ORIENT, 3, 1, 0)]))

    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    os.remove(ppm)


if __name__ == '__main__':
    main()
