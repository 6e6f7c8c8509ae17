#!/usr/bin/env python3
"""Draws the log window's 32 px icons (our own artwork) as PNG files beside this script."""
import math
import os
import struct
import zlib

SIZE = 32
SAMPLES = 4


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)), painted in order."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for inside, colour in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                            hits += 1
                cover = hits / (SAMPLES * SAMPLES) * colour[3] / 255.0
                if cover == 0:
                    continue
                out_a = cover + a * (1 - cover)
                r = (colour[0] * cover + r * a * (1 - cover)) / out_a
                g = (colour[1] * cover + g * a * (1 - cover)) / out_a
                b = (colour[2] * cover + b * a * (1 - cover)) / out_a
                a = out_a
            row += [int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))]
        pixels.append(row)
    return pixels


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(cx, cy, radius, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


WHITE = (255, 255, 255, 255)
INK = (40, 48, 60, 255)
BLUE = (38, 110, 200, 255)
RED = (205, 45, 45, 255)
AMBER = (240, 180, 20, 255)
GREEN = (60, 150, 90, 255)
PAPER = (245, 245, 240, 255)
GREY = (120, 128, 140, 255)

ICONS = {
    "info.png": [
        (circle(16, 16, 14), BLUE),
        (circle(16, 9.5, 2.2), WHITE),
        (rect(14.2, 13.5, 17.8, 24.5), WHITE),
    ],
    "error.png": [
        (circle(16, 16, 14), RED),
        (segment(10.5, 10.5, 21.5, 21.5, 3.6), WHITE),
        (segment(21.5, 10.5, 10.5, 21.5, 3.6), WHITE),
    ],
    "warning.png": [
        (polygon([(16, 2.5), (30, 28.5), (2, 28.5)]), AMBER),
        (segment(16, 11, 16, 19.5, 3.4), INK),
        (circle(16, 24, 2), INK),
    ],
    "debug.png": [
        (union(segment(9, 12, 4, 9, 1.8), segment(23, 12, 28, 9, 1.8), segment(8, 18, 3, 18, 1.8),
               segment(24, 18, 29, 18, 1.8), segment(9, 24, 4, 28, 1.8), segment(23, 24, 28, 28, 1.8),
               segment(13, 6, 10, 2.5, 1.6), segment(19, 6, 22, 2.5, 1.6)), INK),
        (lambda x, y: ((x - 16) / 7.5) ** 2 + ((y - 18) / 10.5) ** 2 <= 1, GREEN),
        (circle(16, 7.5, 4.2), INK),
        (segment(16, 10, 16, 27, 1.4), INK),
    ],
    "export.png": [
        (polygon([(5, 3), (19, 3), (25, 9), (25, 29), (5, 29)]), GREY),
        (polygon([(6.5, 4.5), (18.5, 4.5), (23.5, 9.5), (23.5, 27.5), (6.5, 27.5)]), PAPER),
        (union(rect(9, 12, 19, 13.4), rect(9, 16, 17, 17.4), rect(9, 20, 15, 21.4)), GREY),
        (union(segment(17, 22, 27, 22, 3.2), polygon([(24, 16.5), (31, 22), (24, 27.5)])), BLUE),
    ],
    "clear.png": [
        (rect(7, 6, 25, 8.5), INK),
        (rect(13, 3, 19, 6.5), INK),
        (polygon([(8.5, 10), (23.5, 10), (22, 29), (10, 29)]), GREY),
        (union(rect(12.2, 13, 13.8, 26), rect(15.2, 13, 16.8, 26), rect(18.2, 13, 19.8, 26)), PAPER),
    ],
    "autoscroll.png": [
        (union(rect(4, 4, 28, 5.6), rect(4, 9, 28, 10.6), rect(4, 14, 20, 15.6)), GREY),
        (union(segment(16, 13, 16, 22, 3.6), polygon([(9, 20), (23, 20), (16, 27.5)])), BLUE),
        (rect(4, 28, 28, 30), INK),
    ],
    "subwindowCamera.png": [
        (rect(2, 4, 30, 28), INK),
        (rect(3.5, 8.5, 28.5, 26.5), PAPER),
        (union(rect(7, 13, 25, 24), rect(11, 11, 17, 13)), GREY),
        (circle(16, 18.5, 4.2), INK),
        (circle(16, 18.5, 2.3), BLUE),
        (union(circle(26, 6.2, 1), circle(23, 6.2, 1)), PAPER),
    ],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        png(os.path.join(here, name), render(layers))
