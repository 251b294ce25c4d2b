#!/usr/bin/env python3
"""Draws the About dialog's picture (326 x 150, 24-bit RGB) into about.png.

Standard library only: shapes are drawn as distance fields, so edges come out smooth
without an imaging library. Run it again after changing the drawing; the PNG is committed.
"""
import math
import os
import struct
import zlib

WIDTH, HEIGHT = 326, 150


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


TOP = hex_colour("#1d4166")
BOTTOM = hex_colour("#0a1622")
GLOW = hex_colour("#3b7fb8")
CYAN = hex_colour("#4fc3f7")
GREEN = hex_colour("#8be08a")
WHITE = (255, 255, 255)
SUBTITLE = hex_colour("#9fd0f0")

pixels = [[(0.0, 0.0, 0.0)] * WIDTH for _ in range(HEIGHT)]


def paint(x, y, colour, alpha):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT and alpha > 0:
        pixels[y][x] = mix(pixels[y][x], colour, min(alpha, 1.0))


def background():
    for y in range(HEIGHT):
        base = mix(TOP, BOTTOM, y / (HEIGHT - 1))
        for x in range(WIDTH):
            d = math.hypot((x - 270) / 160, (y - 20) / 90)
            pixels[y][x] = mix(base, GLOW, max(0.0, 1 - d) * 0.45)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def stroke(polylines, width, colour_at):
    """Strokes polylines (lists of points in pixels) with round ends."""
    segments = [(a, b) for line in polylines for a, b in zip(line, line[1:])]
    xs = [p[0] for line in polylines for p in line]
    ys = [p[1] for line in polylines for p in line]
    pad = width
    for y in range(int(min(ys) - pad), int(max(ys) + pad) + 1):
        for x in range(int(min(xs) - pad), int(max(xs) + pad) + 1):
            cx, cy = x + 0.5, y + 0.5
            d = min(segment_distance(cx, cy, a[0], a[1], b[0], b[1]) for a, b in segments)
            paint(x, y, colour_at(x, y), width / 2 - d + 0.5)


def arc(cx, cy, rx, ry, start, end, steps=24):
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps)))
            for i in range(steps + 1)]


# A stroke font on a cap-height-1 grid, y downwards: (advance width, polylines).
GLYPHS = {
    "V": (0.7, [[(0, 0), (0.35, 1), (0.7, 0)]]),
    "O": (0.76, [arc(0.38, 0.5, 0.38, 0.5, 0, 360, 40)]),
    "R": (0.66, [[(0, 1), (0, 0), (0.36, 0)] + arc(0.36, 0.26, 0.26, 0.26, -90, 90)
                 + [(0.36, 0.52), (0, 0.52)], [(0.3, 0.52), (0.66, 1)]]),
    "N": (0.7, [[(0, 1), (0, 0), (0.7, 1), (0.7, 0)]]),
    "I": (0.0, [[(0, 0), (0, 1)]]),
    "C": (0.68, [arc(0.4, 0.5, 0.4, 0.5, 40, 320, 36)]),
    "A": (0.7, [[(0, 1), (0.35, 0), (0.7, 1)], [(0.13, 0.62), (0.57, 0.62)]]),
    "U": (0.66, [[(0, 0), (0, 0.66)] + arc(0.33, 0.66, 0.33, 0.34, 180, 0) + [(0.66, 0)]]),
    "D": (0.7, [[(0, 0), (0.25, 0)] + arc(0.25, 0.5, 0.45, 0.5, -90, 90) + [(0, 1), (0, 0)]]),
    "E": (0.58, [[(0.58, 0), (0, 0), (0, 1), (0.58, 1)], [(0, 0.5), (0.48, 0.5)]]),
    "T": (0.7, [[(0, 0), (0.7, 0)], [(0.35, 0), (0.35, 1)]]),
    " ": (0.35, []),
}


def text(word, left, top, height, spacing):
    lines, x = [], left
    for letter in word:
        advance, glyph = GLYPHS[letter]
        for line in glyph:
            lines.append([(x + px * height, top + py * height) for px, py in line])
        x += (advance + spacing) * height
    return lines


def logo(cx, cy, radius):
    for y in range(int(cy - radius - 2), int(cy + radius + 3)):
        for x in range(int(cx - radius - 2), int(cx + radius + 3)):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            shade = mix(CYAN, hex_colour("#1f6fb2"), (y - cy + radius) / (2 * radius))
            paint(x, y, shade, radius - d + 0.5)
    # A "V" whose right arm ends in a small sound wave.
    v = [(cx - 14, cy - 12), (cx - 3, cy + 14), (cx + 8, cy - 12)]
    stroke([v], 5.0, lambda x, y: WHITE)
    for r in (7, 12):
        stroke([arc(cx + 8, cy - 12, r, r, -60, 20, 12)], 2.0, lambda x, y: WHITE)


def bars(left, right, centre, half_height):
    count = (right - left) // 5
    for i in range(count):
        x0 = left + i * 5
        t = i / (count - 1)
        envelope = 0.35 + 0.65 * math.sin(math.pi * t) ** 0.7
        wave = 0.5 + 0.25 * math.sin(i * 0.55) + 0.25 * math.sin(i * 0.23 + 1.3)
        h = max(1.5, half_height * envelope * wave)
        colour = mix(CYAN, GREEN, t)
        for y in range(int(centre - h) - 1, int(centre + h) + 2):
            cover = min(1.0, h - abs(y + 0.5 - centre) + 0.5)
            for x in range(x0, x0 + 3):
                paint(x, y, colour, cover * 0.9)


def write_png(path):
    raw = bytearray()
    previous = bytes(WIDTH * 3)
    for row in pixels:
        line = bytes(int(round(max(0, min(255, c)))) for p in row for c in p)
        up = bytes((line[i] - previous[i]) & 0xFF for i in range(len(line)))
        raw += b"\x02" + up  # the "Up" filter suits a vertical gradient
        previous = line

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        png.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        png.write(chunk(b"IEND", b""))


background()
logo(46, 54, 30)
stroke(text("VORNIC", 92, 30, 30, 0.28), 4.5, lambda x, y: WHITE)
stroke(text("AUDIO CONVERTER", 93, 70, 10, 0.3), 1.5, lambda x, y: SUBTITLE)
bars(14, 314, 117, 22)
write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "about.png"))
