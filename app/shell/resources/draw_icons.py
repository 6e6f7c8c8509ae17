#!/usr/bin/env python3
"""Draws the shell's icons and splash picture as plain PNGs (no imaging library needed).
The annotation icons belong to the window library (app/windows/img)."""
import math
import struct
import sys
import zlib
from pathlib import Path


def png(path, w, h, pixels):
    raw = b"".join(b"\0" + bytes(sum((list(p) for p in pixels[y * w:(y + 1) * w]), [])) for y in range(h))
    def chunk(tag, data):
        c = tag + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.p = [bg] * (w * h)

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y * self.w + x] = c

    def rect(self, x0, y0, x1, y1, c, fill=True, t=2):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if fill or x < x0 + t or x >= x1 - t or y < y0 + t or y >= y1 - t:
                    self.dot(x, y, c)

    def circle(self, cx, cy, r, c, fill=True, t=2):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r and (fill or d >= r - t):
                    self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c, t=2):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i / n
            y = y0 + (y1 - y0) * i / n
            for dy in range(-(t // 2), t - t // 2):
                for dx in range(-(t // 2), t - t // 2):
                    self.dot(int(x) + dx, int(y) + dy, c)

    def tri(self, pts, c):
        (ax, ay), (bx, by), (cx, cy) = pts
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by)
                d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy)
                d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay)
                if not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0)):
                    self.dot(x, y, c)


INK = (40, 52, 70, 255)
TEAL = (0, 140, 150, 255)
RED = (200, 50, 40, 255)
AMBER = (235, 160, 20, 255)
WHITE = (255, 255, 255, 255)


def lens(c):
    c.circle(13, 13, 9, INK, fill=False, t=3)
    c.line(20, 20, 28, 28, INK, t=4)


def draw(name):
    c = Canvas(32, 32)
    if name == "applicationExit":
        c.rect(6, 4, 20, 28, INK, fill=False); c.line(14, 16, 28, 16, RED, 3); c.tri([(28, 16), (22, 10), (22, 22)], RED)
    elif name == "videoLive":
        c.rect(3, 9, 21, 24, TEAL); c.tri([(21, 16), (29, 10), (29, 23)], TEAL); c.circle(9, 16, 3, RED)
    elif name == "videoFreeze":
        c.rect(3, 9, 21, 24, TEAL); c.tri([(21, 16), (29, 10), (29, 23)], TEAL); c.rect(8, 12, 11, 21, WHITE); c.rect(13, 12, 16, 21, WHITE)
    elif name == "acquisitionMultiFrame":
        for i in range(3):
            c.rect(4 + 5 * i, 6 + 5 * i, 18 + 5 * i, 18 + 5 * i, TEAL if i == 2 else INK, fill=(i == 2))
    elif name == "windowCascade":
        c.rect(3, 3, 19, 17, INK, fill=False); c.rect(8, 8, 24, 22, INK, fill=False); c.rect(13, 13, 29, 27, TEAL)
    elif name == "windowTile":
        for x in (3, 17):
            for y in (3, 17):
                c.rect(x, y, x + 12, y + 12, TEAL if (x, y) == (3, 3) else INK, fill=(x, y) == (3, 3))
    elif name == "window":
        c.rect(3, 8, 29, 28, INK, fill=False); c.rect(3, 4, 12, 9, TEAL); c.rect(13, 5, 21, 9, INK, fill=False, t=1)
    elif name == "view_1_1":
        lens(c); c.line(10, 9, 10, 17, TEAL, 2); c.line(16, 9, 16, 17, TEAL, 2); c.dot(13, 11, TEAL); c.dot(13, 15, TEAL)
    elif name == "zoom_in":
        lens(c); c.line(8, 13, 18, 13, TEAL, 3); c.line(13, 8, 13, 18, TEAL, 3)
    elif name == "zoom_out":
        lens(c); c.line(8, 13, 18, 13, TEAL, 3)
    elif name == "fit_to_size":
        c.rect(3, 3, 29, 29, INK, fill=False)
        for (x, y, dx, dy) in ((6, 6, 1, 1), (25, 6, -1, 1), (6, 25, 1, -1), (25, 25, -1, -1)):
            c.line(x, y, x + 6 * dx, y + 6 * dy, TEAL, 3)
    elif name == "resetDockedWindows":
        c.rect(3, 5, 29, 27, INK, fill=False); c.rect(3, 5, 11, 27, TEAL); c.circle(20, 16, 5, INK, fill=False)
    elif name == "save_image":
        c.rect(4, 4, 28, 28, INK); c.rect(9, 4, 23, 12, WHITE); c.rect(8, 17, 24, 28, TEAL)
    elif name == "noDisplay":
        c.rect(3, 6, 29, 23, INK, fill=False); c.line(12, 27, 20, 27, INK, 2); c.line(5, 25, 27, 4, RED, 3)
    elif name == "windowView":
        c.rect(3, 5, 29, 27, INK, fill=False); c.rect(19, 5, 29, 27, TEAL)
    else:
        raise SystemExit("unknown icon " + name)
    return c


ICONS = {
    "applicationExit": "img/applicationExit.png", "videoLive": "img/videoLive.png",
    "videoFreeze": "img/videoFreeze.png", "acquisitionMultiFrame": "img/acquisitionMultiFrame.png",
    "windowCascade": "img/windowCascade.png", "windowTile": "img/windowTile.png", "window": "img/window.png",
    "view_1_1": "img/zoom/view_1_1.png", "zoom_in": "img/zoom/zoom_in.png", "zoom_out": "img/zoom/zoom_out.png",
    "fit_to_size": "img/zoom/fit_to_size.png", "resetDockedWindows": "img/resetDockedWindows.png",
    "save_image": "img/save_image.png", "noDisplay": "img/noDisplay.png", "windowView": "img/windowView.png",
}


def splash(path):
    w, h = 480, 270
    c = Canvas(w, h, (24, 32, 44, 255))
    c.rect(0, h - 40, w, h, TEAL)
    c.circle(140, 115, 70, (60, 76, 98, 255)); c.circle(140, 115, 46, (12, 16, 22, 255)); c.circle(140, 115, 20, TEAL)
    c.circle(126, 100, 8, WHITE)
    for i, x in enumerate(range(250, 420, 34)):
        c.rect(x, 80 + 8 * (i % 2), x + 24, 150 - 8 * (i % 2), (235, 160, 20, 255) if i == 2 else (90, 110, 140, 255))
    png(path, w, h, c.p)


def main(out):
    out = Path(out)
    for name, rel in ICONS.items():
        c = draw(name)
        png(out / rel, c.w, c.h, c.p)
    splash(out / "img/splashScreen.png")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
