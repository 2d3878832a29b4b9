#!/usr/bin/env python3
"""Draws the device tree's images: offline.png, WarningRed.png and the animated UpdateDeviceList.gif."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ipconfig", "images"))
from draw_images import Canvas, rgb, warning  # noqa: E402  the shared plain-Python canvas


def offline():
    """A grey plug with a red cross: the camera lost its connection."""
    c = Canvas(16, 16)
    c.rect(2, 6, 8, 10, rgb("808080"))
    c.rect(9, 7, 11, 7, rgb("808080")); c.rect(9, 9, 11, 9, rgb("808080"))
    for i in range(7):
        c.rect(8 + i, 1 + i, 9 + i, 2 + i, rgb("e02020"))
        c.rect(14 - i, 1 + i, 15 - i, 2 + i, rgb("e02020"))
    c.png("offline.png")


def update_gif():
    """Twelve frames of two arrows chasing round a circle; palette white, blue, light blue, black."""
    size, palette = 16, [(255, 255, 255), (31, 95, 168), (150, 190, 235), (0, 0, 0)]
    frames = []
    for f in range(12):
        turn = math.radians(f * 30)
        pix = []
        for y in range(size):
            for x in range(size):
                dx, dy = x + 0.5 - 8, y + 0.5 - 8
                r = math.hypot(dx, dy)
                angle = (math.atan2(dy, dx) - turn) % math.pi
                pix.append(1 if 4.5 <= r <= 7 and angle < math.pi * 0.7 else (2 if 4.5 <= r <= 7 else 0))
        frames.append(pix)

    def encode(pix):
        # Code size 2 (clear 4, stop 5, 3-bit codes); a clear before every second pixel keeps the
        # code width fixed, so every pixel is written as one literal code.
        codes = []
        for i, p in enumerate(pix):
            if i % 2 == 0:
                codes.append(4)
            codes.append(p)
        codes.append(5)
        out, acc, used = bytearray(), 0, 0
        for code in codes:
            acc |= code << used
            used += 3
            while used >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                used -= 8
        if used:
            out.append(acc & 0xFF)
        data = bytearray([2])
        for i in range(0, len(out), 255):
            data += bytes([len(out[i:i + 255])]) + out[i:i + 255]
        return bytes(data) + b"\0"

    data = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0) + bytes(v for c in palette for v in c)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for pix in frames:
        data += b"\x21\xF9\x04\x00" + struct.pack("<H", 8) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0) + encode(pix)
    with open("UpdateDeviceList.gif", "wb") as f:
        f.write(data + b"\x3B")


if __name__ == "__main__":
    offline()
    update_gif()
    warning(16, "WarningRed.png", "e02020", "900000")
