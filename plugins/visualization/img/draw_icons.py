#!/usr/bin/env python3
"""Draws the histogram and line-profile icons (our own artwork, 32 px) as PNG files beside this script."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from iconkit import (circle, minus, png, polygon, rect, render, ring, segment, union)  # noqa: E402

PANEL = (32, 48, 56, 255)
FRAME = (40, 48, 60, 255)
GREY = (192, 192, 192, 255)
RED = (220, 60, 60, 255)
GREEN = (70, 180, 90, 255)
BLUE = (60, 120, 230, 255)
AMBER = (240, 180, 20, 255)


def steps(heights, x0, width, base):
    """A filled step outline: one bar per height, standing on base."""
    bars = [rect(x0 + i * width, base - h, x0 + (i + 1) * width, base) for i, h in enumerate(heights)]
    return union(*bars)


def panel():
    return [(rect(2, 3, 30, 29), FRAME), (rect(3.5, 4.5, 28.5, 27.5), PANEL)]


def wave(points, width, colour):
    return (union(*[segment(*a, *b, width) for a, b in zip(points, points[1:])]), colour)


ICONS = {
    "histogram.png": panel() + [
        (steps([2, 5, 9, 14, 19, 21, 17, 12, 8, 5, 3, 1], 4, 2, 26), GREY),
    ],
    "lineViewHorizontal.png": panel() + [
        (rect(4, 15.3, 28, 16.7), AMBER),
        wave([(4, 24), (8, 20), (12, 22), (16, 10), (20, 14), (24, 8), (28, 18)], 1.8, GREEN),
    ],
    "lineViewVertical.png": panel() + [
        (rect(15.3, 5, 16.7, 27), AMBER),
        wave([(24, 5), (20, 9), (22, 13), (10, 16), (14, 20), (8, 24), (18, 27)], 1.8, BLUE),
    ],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        png(os.path.join(here, name), render(layers))
