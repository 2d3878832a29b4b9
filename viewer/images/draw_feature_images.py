#!/usr/bin/env python3
"""Draws the feature pane's images: unfold.png, fold.png and the level marks beginner.png, expert.png, guru.png."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ipconfig", "images"))
from draw_images import Canvas, rgb  # noqa: E402  the shared plain-Python canvas


def tree(path, open_):
    """A small tree outline; open_ draws a minus on the box and children below, else a plus."""
    c = Canvas(20, 20)
    grey, blue = rgb("606060"), rgb("1f5fa8")
    c.rect(2, 2, 8, 2, grey); c.rect(2, 8, 8, 8, grey); c.rect(2, 2, 2, 8, grey); c.rect(8, 2, 8, 8, grey)
    c.rect(4, 5, 6, 5, blue)
    if not open_:
        c.rect(5, 4, 5, 6, blue)
    c.rect(5, 9, 5, 17, grey)
    for y in ((12, 17) if open_ else (12,)):
        c.rect(6, y, 9, y, grey)
        c.rect(10, y - 1, 17, y + 1, blue)
    c.png(path)


def level(path, bars):
    """One to three rising bars: the visibility level."""
    c = Canvas(16, 16)
    for i in range(3):
        colour = rgb("2f8f3f") if i < bars else rgb("c8c8c8")
        c.rect(1 + i * 5, 12 - i * 4, 4 + i * 5, 14, colour)
    c.png(path)


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    tree("unfold.png", True)
    tree("fold.png", False)
    level("beginner.png", 1)
    level("expert.png", 2)
    level("guru.png", 3)
