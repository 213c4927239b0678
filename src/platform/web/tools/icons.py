#!/usr/bin/env python3
"""Draws the page's icons from the game's own look: three hex tiles stacked
as the layers of a battle (mint, coral, lilac) on the page's night blue.
Plain Python (zlib only), so it runs anywhere:

    icons.py OUT_DIR

writes icon-192.png, icon-512.png, icon-maskable-512.png (the stack inside
the central 80% safe zone, background to the edges) and favicon.ico (a
32-px PNG in an ICO container). The outputs are kept in the repository
(assets/web/); run this again after changing the look.
"""
import math
import os
import struct
import sys
import zlib

NIGHT = (0x1B, 0x22, 0x38)
# Top face and side of each tile, top layer first (the game's layer colours).
TILES = [((0x5C, 0xD9, 0x9E), (0x3A, 0x9E, 0x72)),   # mint
         ((0xFF, 0x7D, 0x6B), (0xC2, 0x55, 0x48)),   # coral
         ((0xB3, 0x85, 0xF2), (0x80, 0x5C, 0xB8))]   # lilac


def hexagon(cx, cy, r, squash):
    """A flat hexagon seen from above at an angle (squashed vertically)."""
    return [(cx + r * math.cos(math.radians(60 * i)), cy + r * squash * math.sin(math.radians(60 * i)))
            for i in range(6)]


def inside(poly, x, y):
    hit = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def shapes(size, zone):
    """Painter's order: each tile's side (a prism band), then its top face,
    from the bottom layer up. `zone` is the share of the icon the stack spans."""
    r = size * zone * 0.5
    squash, depth, gap = 0.55, r * 0.22, r * 0.42
    top = size * 0.5 - gap
    out = []
    for i in reversed(range(3)):
        face, side = TILES[i]
        cy = top + i * gap
        upper = hexagon(size * 0.5, cy, r, squash)
        lower = [(x, y + depth) for x, y in upper]
        # The visible side: the lower half of the outline swept down by `depth`.
        band = [upper[0], upper[1], upper[2], upper[3], lower[3], lower[2], lower[1], lower[0]]
        out.append((band, side))
        out.append((upper, face))
    return out


def render(size, zone, rounded):
    polys = shapes(size, zone)
    boxes = [(min(p[0] for p in poly), max(p[0] for p in poly), min(p[1] for p in poly), max(p[1] for p in poly))
             for poly, _ in polys]
    corner = size * 0.18 if rounded else 0
    rows = []
    sub = [(0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)]
    for y in range(size):
        row = bytearray([0])  # filter: none
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sx, sy in sub:
                px, py = x + sx, y + sy
                if corner:
                    dx = max(corner - px, px - (size - corner), 0)
                    dy = max(corner - py, py - (size - corner), 0)
                    if dx * dx + dy * dy > corner * corner:
                        continue  # outside the rounded square: transparent
                c = NIGHT
                for (poly, colour), (x0, x1, y0, y1) in zip(polys, boxes):
                    if x0 <= px <= x1 and y0 <= py <= y1 and inside(poly, px, py):
                        c = colour
                acc[0] += c[0]
                acc[1] += c[1]
                acc[2] += c[2]
                acc[3] += 255
            n = len(sub)
            row += bytes([acc[0] // max(1, acc[3] // 255) if acc[3] else 0,
                          acc[1] // max(1, acc[3] // 255) if acc[3] else 0,
                          acc[2] // max(1, acc[3] // 255) if acc[3] else 0, acc[3] // n])
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(w, h, raw):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(png_bytes, size):
    # One image, stored as PNG (every current browser reads that).
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(png_bytes), 22) + png_bytes


def main(out):
    os.makedirs(out, exist_ok=True)
    files = {
        "icon-192.png": render(192, 0.78, True),
        "icon-512.png": render(512, 0.78, True),
        # Maskable: the launcher cuts its own shape; the stack stays in the safe zone.
        "icon-maskable-512.png": render(512, 0.62, False),
        "favicon.ico": ico(render(32, 0.9, True), 32),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "assets", "web"))
