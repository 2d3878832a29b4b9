#!/usr/bin/env python3
"""Draws the tool's images (PNG icons and the animated progress.gif) with plain Python."""
import math
import struct
import zlib


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[bg for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, inside, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    self.put(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        self.fill(lambda x, y: x0 <= x <= x1 + 1 and y0 <= y <= y1 + 1, c)

    def circle(self, cx, cy, r, c):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def polygon(self, pts, c):
        def inside(x, y):
            n, hit = len(pts), False
            for i in range(n):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    hit = not hit
            return hit
        self.fill(inside, c)

    def png(self, path):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgb(text, a=255):
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), a)


def pc():
    c = Canvas(32, 32)
    c.rect(3, 4, 28, 21, rgb("2d6db5")); c.rect(6, 7, 25, 18, rgb("bfe0ff"))
    c.rect(13, 22, 18, 25, rgb("555555")); c.rect(8, 26, 23, 28, rgb("555555"))
    c.png("pc.png")


def nic():
    c = Canvas(32, 32)
    c.rect(3, 8, 28, 21, rgb("2f8f3a"))
    for x in (6, 11, 16, 21):
        c.rect(x, 22, x + 2, 26, rgb("d4af37"))
    c.rect(18, 11, 26, 19, rgb("222222")); c.rect(6, 11, 14, 13, rgb("eeeeee"))
    c.png("NIC.png")


def device():
    c = Canvas(32, 32)
    c.rect(4, 9, 22, 25, rgb("3a3a3a")); c.rect(22, 12, 28, 22, rgb("777777"))
    c.circle(13, 17, 5.5, rgb("1e90ff")); c.circle(13, 17, 3, rgb("0b3d6e")); c.rect(6, 10, 8, 11, rgb("ff3030"))
    c.png("Device.png")


def warning(size, path, fill, edge):
    c = Canvas(size, size)
    s = size / 32.0
    c.polygon([(16 * s, 1 * s), (31 * s, 29 * s), (1 * s, 29 * s)], rgb(edge))
    c.polygon([(16 * s, 4 * s), (28.5 * s, 27.5 * s), (3.5 * s, 27.5 * s)], rgb(fill))
    ink = rgb("ffffff") if fill == "e02020" else rgb("000000")
    c.rect(int(15 * s), int(10 * s), int(16.9 * s), int(20 * s), ink)
    c.rect(int(15 * s), int(23 * s), int(16.9 * s), int(25 * s), ink)
    c.png(path)


def logo():
    c = Canvas(64, 64)
    c.fill(lambda x, y: 2 <= x <= 62 and 2 <= y <= 62 and not (
        (x < 12 or x > 52) and (y < 12 or y > 52) and min((x - 12) ** 2, (x - 52) ** 2) + min((y - 12) ** 2, (y - 52) ** 2) > 100),
        rgb("1f5fa8"))
    c.circle(32, 28, 16, rgb("ffffff")); c.circle(32, 28, 9, rgb("1f5fa8")); c.circle(32, 28, 4, rgb("ffffff"))
    for i in range(4):  # a network under the lens
        c.rect(10 + i * 12, 50, 16 + i * 12, 56, rgb("ffffff"))
    c.rect(13, 46, 51, 47, rgb("ffffff"))
    c.png("ZvGigeIPConfig.png")


def gif():
    """Eight frames of a turning arc, 4-colour palette, LZW with a clear code before codes grow."""
    size, palette = 32, [(255, 255, 255), (204, 204, 204), (31, 95, 168), (0, 0, 0)]
    frames = []
    for f in range(8):
        start = math.radians(f * 45)
        pix = []
        for y in range(size):
            for x in range(size):
                dx, dy = x + 0.5 - 16, y + 0.5 - 16
                r = math.hypot(dx, dy)
                if 8 <= r <= 13:
                    angle = (math.atan2(dy, dx) - start) % (2 * math.pi)
                    pix.append(2 if angle < math.pi / 2 else 1)
                else:
                    pix.append(0)
        frames.append(pix)

    def lzw(pix):
        # Minimum code size 2: clear 4, end 5, codes of 3 bits; a clear code every two symbols keeps
        # the table from growing, so each symbol is one plain 3-bit code.
        codes, bits, nbits, out = [], 0, 0, bytearray()
        for i, p in enumerate(pix):
            if i % 2 == 0:
                codes.append(4)
            codes.append(p)
        codes.append(5)
        for code in codes:
            bits |= code << nbits
            nbits += 3
            while nbits >= 8:
                out.append(bits & 0xFF); bits >>= 8; nbits -= 8
        if nbits:
            out.append(bits & 0xFF)
        blocks = bytearray([2])
        for i in range(0, len(out), 255):
            part = out[i:i + 255]
            blocks += bytes([len(part)]) + part
        return bytes(blocks + b"\0")

    data = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0)
    data += bytes(v for c in palette for v in c)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for pix in frames:
        data += b"\x21\xF9\x04\x00" + struct.pack("<H", 10) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0) + lzw(pix)
    data += b"\x3B"
    with open("progress.gif", "wb") as f:
        f.write(data)


if __name__ == "__main__":
    pc(); nic(); device(); logo(); gif()
    warning(32, "Warning_Red.png", "e02020", "900000")
    warning(16, "warning.png", "f0b000", "a07000")
