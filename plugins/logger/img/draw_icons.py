#!/usr/bin/env python3
"""Draws the log window's 32 px icons (our own artwork) as PNG files beside this script."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from iconkit import (AMBER, BLUE, GREEN, GREY, INK, PAPER, RED, WHITE, circle, minus, png, polygon, rect, render, ring, segment, union)  # noqa: E402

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
