#!/usr/bin/env python3
"""Draws the property tree's 32 px icons (our own artwork) as PNG files beside this script."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from iconkit import (AMBER, BLUE, GREEN, GREY, INK, PAPER, RED, WHITE, circle, minus, png, polygon, rect, render, ring, segment, union)  # noqa: E402

ICONS = {
    "update.png": [
        (minus(ring(16, 16, 10, 3.6), polygon([(16, 16), (31, 2), (31, 14)])), BLUE),
        (polygon([(20, 1.5), (29.5, 8.5), (19, 13)]), BLUE),
    ],
    "findText.png": [
        (ring(13, 13, 8, 3.2), INK),
        (segment(19, 19, 28, 28, 4.2), INK),
        (circle(13, 13, 6.4), (200, 225, 250, 255)),
    ],
    "load_settings.png": [
        (polygon([(5, 3), (19, 3), (25, 9), (25, 29), (5, 29)]), GREY),
        (polygon([(6.5, 4.5), (18.5, 4.5), (23.5, 9.5), (23.5, 27.5), (6.5, 27.5)]), PAPER),
        (union(rect(9, 12, 13, 13.4), rect(9, 16, 13, 17.4), rect(9, 20, 13, 21.4)), GREY),
        (union(segment(31, 20, 19, 20, 3.2), polygon([(22, 14.5), (15, 20), (22, 25.5)])), GREEN),
    ],
    "save_settings.png": [
        (polygon([(5, 3), (19, 3), (25, 9), (25, 29), (5, 29)]), GREY),
        (polygon([(6.5, 4.5), (18.5, 4.5), (23.5, 9.5), (23.5, 27.5), (6.5, 27.5)]), PAPER),
        (union(rect(9, 12, 13, 13.4), rect(9, 16, 13, 17.4), rect(9, 20, 13, 21.4)), GREY),
        (union(segment(15, 20, 26, 20, 3.2), polygon([(23, 14.5), (30, 20), (23, 25.5)])), BLUE),
    ],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        png(os.path.join(here, name), render(layers))
