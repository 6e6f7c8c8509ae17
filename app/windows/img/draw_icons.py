#!/usr/bin/env python3
"""Draws the camera windows' icons and cursor as 32x32 PNG files (run from this folder)."""
import math
import struct
import zlib

SIZE = 32
INK = (40, 48, 64, 255)
ACCENT = (208, 56, 40, 255)


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def dot(self, x, y, c, r=1.0):
        for yy in range(int(y - r - 1), int(y + r + 2)):
            for xx in range(int(x - r - 1), int(x + r + 2)):
                if 0 <= xx < SIZE and 0 <= yy < SIZE and (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                    self.px[yy][xx] = c

    def line(self, x0, y0, x1, y1, c, r=1.0):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            self.dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, c, r)

    def rect(self, x0, y0, x1, y1, c, r=1.0):
        for a, b in (((x0, y0), (x1, y0)), ((x1, y0), (x1, y1)), ((x1, y1), (x0, y1)), ((x0, y1), (x0, y0))):
            self.line(*a, *b, c, r)

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px[y][x] = c

    def circle(self, cx, cy, rad, c, r=1.0, start=0, end=360):
        for a in range(start, end, 3):
            t = math.radians(a)
            self.dot(cx + rad * math.cos(t), cy + rad * math.sin(t), c, r)

    def save(self, name):
        raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(name, "wb") as f:
            f.write(png)


def icon(name, draw):
    c = Canvas()
    draw(c)
    c.save(name)


def camera(c):
    c.fill(4, 10, 27, 25, INK)
    c.fill(10, 6, 17, 10, INK)
    c.circle(15.5, 17.5, 5, (255, 255, 255, 255), 1.2)
    c.dot(24, 13, ACCENT, 1.2)


def pencil(c):
    c.line(6, 26, 24, 8, INK, 2.2)
    c.line(24, 8, 27, 5, ACCENT, 2.2)
    c.line(4, 28, 6, 26, (0, 0, 0, 255), 1.0)


def free_hand(c):
    pts = [(4 + i, 18 + 7 * math.sin(i / 4.0)) for i in range(0, 25)]
    for a, b in zip(pts, pts[1:]):
        c.line(*a, *b, ACCENT, 1.5)


def measurement(c):
    c.line(4, 22, 28, 22, INK, 1.0)
    for x, d in ((4, 1), (28, -1)):
        c.line(x, 22, x + 6 * d, 18, INK, 1.0)
        c.line(x, 22, x + 6 * d, 26, INK, 1.0)
    c.line(10, 8, 14, 14, ACCENT, 1.2)
    c.line(14, 14, 20, 6, ACCENT, 1.2)


def text(c):
    c.fill(6, 5, 25, 8, INK)
    c.fill(14, 5, 17, 27, INK)


def font(c):
    c.line(5, 27, 12, 5, INK, 1.6)
    c.line(12, 5, 19, 27, INK, 1.6)
    c.line(8, 19, 16, 19, INK, 1.4)
    c.line(21, 27, 25, 15, ACCENT, 1.2)
    c.line(25, 15, 29, 27, ACCENT, 1.2)


def timestamp(c):
    c.circle(16, 16, 12, INK, 1.6)
    c.line(16, 16, 16, 8, INK, 1.4)
    c.line(16, 16, 22, 19, ACCENT, 1.4)


def crosshair(c):
    c.line(16, 3, 16, 29, INK, 1.0)
    c.line(3, 16, 29, 16, INK, 1.0)
    c.circle(16, 16, 8, ACCENT, 1.2)


def delete_all(c):
    c.line(6, 6, 26, 26, ACCENT, 2.0)
    c.line(26, 6, 6, 26, ACCENT, 2.0)


def select_color(c):
    for i, col in enumerate(((208, 56, 40, 255), (40, 160, 72, 255), (48, 96, 208, 255))):
        c.circle(11 + 10 * (i % 2) if i < 2 else 16, 12 if i < 2 else 21, 5, col, 1.0)
        c.dot(11 + 10 * (i % 2) if i < 2 else 16, 12 if i < 2 else 21, col, 4.5)


def line_width(c):
    for y, r in ((8, 0.6), (16, 1.4), (25, 2.4)):
        c.line(5, y, 27, y, INK, r)


icon("subwindowCamera.png", camera)
icon("pencilCursor.png", pencil)
icon("annotation/draw_free_hand_line.png", free_hand)
icon("annotation/draw_line.png", lambda c: c.line(5, 27, 27, 5, ACCENT, 1.5))
icon("annotation/draw_rectangle.png", lambda c: c.rect(5, 8, 27, 24, ACCENT, 1.3))
icon("annotation/draw_circle.png", lambda c: c.circle(16, 16, 11, ACCENT, 1.3))
icon("annotation/draw_measurement.png", measurement)
icon("annotation/draw_text.png", text)
icon("annotation/show_timestamp.png", timestamp)
icon("annotation/show_crosshair.png", crosshair)
icon("annotation/delete_all.png", delete_all)
icon("annotation/select_color.png", select_color)
icon("annotation/select_font.png", font)
icon("annotation/select_line_width.png", line_width)
