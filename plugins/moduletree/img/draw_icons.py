#!/usr/bin/env python3
"""Draws the module tree's 32 px icons (our own artwork) as PNG files beside this script,
with the project's icon primitives."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from iconkit import (AMBER, BLUE, GREEN, GREY, INK, PAPER, RED, WHITE, circle, minus, png,  # noqa: E402
                        polygon, rect, render, ring, segment, union)

TEAL = (30, 140, 150, 255)


def camera(body=INK, lens=BLUE):
    return [
        (union(rect(3, 10, 25, 26), rect(8, 7, 15, 10)), body),
        (polygon([(25, 13), (30, 10), (30, 26), (25, 23)]), body),
        (circle(14, 18, 5.2), PAPER),
        (circle(14, 18, 3.2), lens),
    ]


def badge(layers, colour, mark):
    return layers + [(circle(24, 24, 7.5), WHITE), (circle(24, 24, 6.3), colour)] + mark


PLAY = [(polygon([(21.5, 20.5), (28, 24), (21.5, 27.5)]), WHITE)]
CROSS = [(union(segment(21.2, 21.2, 26.8, 26.8, 2.2), segment(26.8, 21.2, 21.2, 26.8, 2.2)), WHITE)]
CHECK = [(union(segment(20.5, 24, 23, 26.5, 2.2), segment(23, 26.5, 27.5, 21, 2.2)), WHITE)]
BANG = [(union(rect(23, 19.5, 25, 25), circle(24, 27.5, 1.2)), WHITE)]

ICONS = {
    "deviceOpenFreerun.png": badge(camera(), GREEN, PLAY),
    "deviceOpen.png": badge(camera(), BLUE, CHECK),
    "deviceClose.png": badge(camera(), RED, CROSS),
    "device.png": camera(GREY, INK),
    "lumeyard.png": camera(TEAL, AMBER),
    "hourglass.png": [
        (union(rect(7, 3, 25, 5.5), rect(7, 26.5, 25, 29)), INK),
        (union(polygon([(9, 5.5), (23, 5.5), (16, 16)]), polygon([(16, 16), (23, 26.5), (9, 26.5)])), GREY),
        (union(polygon([(12, 9), (20, 9), (16, 14)]), polygon([(16, 19), (21, 26.5), (11, 26.5)])), AMBER),
    ],
    "interface.png": [
        (rect(3, 8, 29, 22), GREEN),
        (union(rect(6, 11, 12, 17), rect(14, 11, 20, 17)), INK),
        (union(*[rect(5 + 3 * i, 22, 6.5 + 3 * i, 26) for i in range(8)]), AMBER),
    ],
    "networkcard.png": [
        (rect(2, 7, 26, 23), GREEN),
        (rect(26, 9, 30, 21), GREY),
        (union(rect(5, 10, 11, 16), rect(13, 10, 19, 16)), INK),
        (union(*[rect(4 + 3 * i, 23, 5.5 + 3 * i, 27) for i in range(7)]), AMBER),
        (rect(27, 12, 29.5, 18), INK),
    ],
    "invalidIpAddress.png": badge(camera(GREY, INK), RED, BANG),
    "networkConnectionLost.png": [
        (minus(ring(16, 16, 11, 3.5), rect(13, 0, 19, 32)), GREY),
        (union(segment(6, 16, 12, 16, 3), segment(20, 16, 26, 16, 3)), INK),
        (union(segment(13, 11, 19, 21, 2.6), segment(19, 11, 13, 21, 2.6)), RED),
    ],
    "networkConnectionRecovered.png": [
        (ring(16, 16, 11, 3.5), GREEN),
        (segment(6, 16, 26, 16, 3), INK),
        (union(segment(11, 17, 15, 21, 2.6), segment(15, 21, 22, 12, 2.6)), AMBER),
    ],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        png(os.path.join(here, name), render(layers))
