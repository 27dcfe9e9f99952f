#!/usr/bin/env python3
"""The operation through the real gegl tool, found through GEGL_PATH: it
exists, it describes itself, and `gegl IN -o OUT -- crazel:crazel ...` gives
the pixels of `crazel --params ...` on the same PNG (grey, grey with alpha,
RGB, RGBA; several directions, seeds, spacings)."""

import argparse
import os
import struct
import subprocess
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # PNG colour type -> samples per pixel


def write_png(path, width, height, colour_type, seed, depth=8):
    """16-bit samples get low bytes of every value, so that rounding them to
    8 bits would move many a sample where the tool takes the high byte."""
    channels = CHANNELS[colour_type]
    state = seed
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            for c in range(channels):
                state = (state * 1103515245 + 12345) & 0xFFFFFFFF
                noise = (state >> 16) & 15
                if channels in (2, 4) and c == channels - 1:
                    row.append((x * 13 + y * 7) % 256)  # alpha: every value, 0 and 255 among them
                elif (x // 6 + y // 5 + c) % 3 == 0:
                    row.append(230 - noise)
                else:
                    row.append((x * 9 + y * 5 + c * 60 + noise) % 256)
                if depth == 16:
                    row.append((len(row) * 151 + 77) % 256)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows)))
                + chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path, high_bytes=False):
    """(width, height, channels, samples as 8-bit values) of a non-interlaced
    8- or 16-bit grey or RGB PNG, with or without alpha. 16-bit samples are
    8-bit values written wide, or with `high_bytes` their high bytes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert interlace == 0 and colour_type in CHANNELS and depth in (8, 16), (path, depth, colour_type)
    channels = CHANNELS[colour_type]
    step = channels * depth // 8
    stride = width * step
    raw = zlib.decompress(idat)
    previous = bytearray(stride)
    samples = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        previous = line
        if depth == 8:
            samples.extend(line)
        else:
            for i in range(0, stride, 2):
                value = line[i] << 8 | line[i + 1]
                assert high_bytes or value % 257 == 0, f"{path}: a 16-bit sample {value} that no 8-bit value gives"
                samples.append(value >> 8)
    return width, height, channels, samples


def run(command, env=None):
    # errors replaced: gegl --info prints one key (operation-class) as raw memory.
    result = subprocess.run(command, capture_output=True, text=True, errors="replace", env=env)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited {result.returncode}: {result.stderr}")
    return result.stdout


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, condition, what):
        if not condition:
            self.failures += 1
            print("FAILED:", what)


def check_description(args, checks):
    checks.expect(subprocess.run([args.gegl, "--exists", "crazel:crazel"]).returncode == 0, "gegl --exists crazel:crazel")
    checks.expect(subprocess.run([args.gegl, "--exists", "crazel:nothing"],
                                 stderr=subprocess.DEVNULL).returncode != 0, "gegl --exists of an unknown operation")
    info = run([args.gegl, "--info", "crazel:crazel"])
    for text in ("crazel:crazel", "<Image>/Filters/Artistic", "artistic", "direction", "spacing", "depth",
                 "brightness", "seed", "scale", "(default: 15)", "(default: 6)", "(default: 9)"):
        checks.expect(text in info, f"gegl --info shows {text!r}")


# image, the operation's properties, the tool's parameter string at 1 pixel
# per inch (the spacing token is pixels), the tool's crack scale.
CASES = [
    ("grey", [], "2 15 6 9 0", 1),
    ("grey", ["direction=nw", "spacing=4", "depth=10", "brightness=0", "seed=1"], "0 4 10 0 1", 1),
    ("grey-alpha", ["direction=w", "spacing=9", "depth=7", "brightness=5", "seed=2"], "3 9 7 5 2", 1),
    ("rgb", ["direction=s", "spacing=24", "seed=7"], "6 24 6 9 7", 1),
    # A string's negative seed is the operation's seed without the top bit.
    ("rgb", ["direction=e", "spacing=6", "depth=9", "brightness=3", "seed=1852516352"], "4 6 9 3 -294967296", 1),
    ("rgba", ["direction=se", "spacing=5", "depth=8", "brightness=7", "seed=11"], "7 5 8 7 11", 1),
    ("rgba", ["direction=n", "spacing=1000", "seed=12"], "1 100 6 9 12", 1),  # brought into range, as the tool does
    ("rgb", ["direction=sw", "spacing=5", "depth=9", "seed=13", "scale=3"], "5 5 9 9 13", 3),
    ("grey-alpha", ["direction=ne", "spacing=4", "seed=14", "scale=2"], "2 4 6 9 14", 2),
    ("rgba", ["direction=w", "spacing=4", "depth=10", "seed=16", "scale=4"], "3 4 10 9 16", 4),
    ("wide", ["direction=nw", "spacing=6", "seed=15", "scale=0"], "0 6 6 9 15", "auto"),  # 1700 wide: 2
    ("wide", [], "2 15 6 9 0", "auto"),  # the defaults are the tool's: auto
    # 16-bit samples reduced to their high byte, as the tool reduces them.
    ("rgb16", ["direction=w", "spacing=7", "seed=3"], "3 7 6 9 3", 1),
    ("rgba16", ["direction=sw", "spacing=11", "depth=9", "seed=5"], "5 11 9 9 5", 1),
    ("grey16", ["direction=n", "spacing=5", "seed=8"], "1 5 6 9 8", 1),
    ("grey-alpha16", ["direction=se", "spacing=9", "seed=9", "scale=2"], "7 9 6 9 9", 2),
]
# name: width, height, PNG colour type, bits per sample
IMAGES = {"grey": (53, 41, 0, 8), "grey-alpha": (47, 38, 4, 8), "rgb": (64, 48, 2, 8), "rgba": (59, 45, 6, 8),
          "wide": (1700, 23, 2, 8), "rgb16": (61, 47, 2, 16), "rgba16": (43, 52, 6, 16), "grey16": (57, 39, 0, 16),
          "grey-alpha16": (49, 44, 4, 16)}


def check_pixels(args, checks):
    for number, (image, properties, parameters, scale) in enumerate(CASES):
        width, height, colour_type, depth = IMAGES[image]
        source = os.path.join(args.work, f"{image}.png")
        if not os.path.exists(source):
            write_png(source, width, height, colour_type, width * 31 + height, depth)
        by_gegl = os.path.join(args.work, f"case{number}-gegl.png")
        by_tool = os.path.join(args.work, f"case{number}-crazel.png")
        run([args.gegl, source, "-o", by_gegl, "--", "crazel:crazel"] + properties)
        run([args.crazel, "-q", "--params", parameters, "--resolution", "1", "--scale", str(scale), source, by_tool])
        got, expected, original = read_png(by_gegl), read_png(by_tool), read_png(source, high_bytes=True)
        what = f"{image} {' '.join(properties) or '(defaults)'}"
        checks.expect(got[:3] == expected[:3], f"{what}: {got[:3]} against the tool's {expected[:3]}")
        if got[:3] == expected[:3]:
            wrong = sum(1 for a, b in zip(got[3], expected[3]) if a != b)
            checks.expect(wrong == 0, f"{what}: {wrong} samples differ from crazel --params")
        checks.expect(got[3] != original[3], f"{what}: the effect ran")
        if colour_type in (4, 6):
            alpha_kept = got[3][got[2] - 1::got[2]] == original[3][got[2] - 1::got[2]]
            checks.expect(alpha_kept, f"{what}: alpha kept")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gegl", required=True)
    parser.add_argument("--crazel", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    checks = Checks()
    check_description(args, checks)
    check_pixels(args, checks)
    print("all passed" if checks.failures == 0 else f"{checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
