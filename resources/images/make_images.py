#!/usr/bin/env python3
"""Draws the program's built-in images and its icon.

Writes, beside this script, the pictures of the splash and connection-error
pages (GIF) and, one folder up, the program icon (Velmora.ico: 90, 60 and 45
pixels, 32 bits with alpha). Needs nothing but the standard library; the
outputs are committed, so the build never runs this.

    python3 resources/images/make_images.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

WHITE = (255, 255, 255)
BLUE = (0x33, 0xAA, 0xDC)      # page background colour
DEEP = (0x1B, 0x6F, 0x9C)      # darker blue for depth
LIGHT = (0xB8, 0xE2, 0xF4)     # pale blue
RED = (0xE0, 0x3C, 0x31)


# --- shapes: each answers whether a point (in pixels) lies inside -----------

def rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def triangle(x, y, a, b, c):
    def side(p, q, r):
        return (r[0] - q[0]) * (p[1] - q[1]) - (r[1] - q[1]) * (p[0] - q[0])
    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def ring(x, y, cx, cy, inner, outer):
    d = math.hypot(x - cx, y - cy)
    return inner <= d <= outer


def segment(x, y, ax, ay, bx, by, half_width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - (ax + t * vx), y - (ay + t * vy)) <= half_width


# --- scenes: (x, y) in a unit square or in pixels -> colour or None ----------

def tv_scene(u, v):
    """The program's mark: a television with a play sign, in a 1 x 1 box."""
    if rounded_rect(u, v, 0.42, 0.80, 0.58, 0.90, 0.02) or rounded_rect(u, v, 0.28, 0.88, 0.72, 0.94, 0.03):
        return WHITE                                   # stand
    if rounded_rect(u, v, 0.06, 0.12, 0.94, 0.82, 0.10):
        if rounded_rect(u, v, 0.13, 0.19, 0.87, 0.75, 0.06):
            if triangle(u, v, (0.41, 0.30), (0.41, 0.64), (0.66, 0.47)):
                return WHITE
            return DEEP
        return WHITE
    return None


def icon_scene(u, v):
    if not rounded_rect(u, v, 0.02, 0.02, 0.98, 0.98, 0.20):
        return None
    inner = tv_scene((u - 0.12) / 0.76, (v - 0.10) / 0.76)
    return inner if inner else BLUE


def logo_scene(x, y, w, h):
    # 77 x 62: the mark drawn a little smaller than the picture.
    return tv_scene((x - 4) / (w - 8), (y - 1) / (h - 2))


def error_scene(x, y, w, h):
    # 114 x 89: a signal that does not reach, crossed out.
    cx, cy = w / 2, h * 0.72
    if segment(x, y, w * 0.26, h * 0.10, w * 0.74, h * 0.90, 4.0):
        return RED
    if math.hypot(x - cx, y - cy) <= 6:
        return WHITE
    if y < cy - 4:
        for inner, outer in ((16, 23), (30, 37), (44, 51)):
            if ring(x, y, cx, cy, inner, outer) and abs(x - cx) <= (cy - y) * 1.25:
                return WHITE
    return None


def loading_frame(step, frames):
    # 124 x 9: a rounded track with eight cells; the bright cell runs along.
    def scene(x, y, w, h):
        if not rounded_rect(x, y, 0, 0, w - 1, h - 1, 4):
            return None
        if not rounded_rect(x, y, 1, 1, w - 2, h - 2, 3):
            return WHITE
        cell = int((x - 2) // ((w - 4) / 8.0))
        within = (x - 2) % ((w - 4) / 8.0)
        if 1.0 <= within and 2.0 <= y <= h - 3:
            return WHITE if cell == step % frames else LIGHT
        return DEEP
    return scene


def strip_scene(x, y, w, h):
    # 1 x 168: from pale to the page colour, over which the page repeats it.
    t = min(1.0, y / (h - 1))
    t = t * t * (3 - 2 * t)
    return tuple(int(round(a + (b - a) * t)) for a, b in zip((0x7C, 0xCB, 0xEC), BLUE))


# --- GIF ----------------------------------------------------------------------

def lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    size = min_code_size + 1
    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear, size)
    run = ()
    for index in indices:
        longer = run + (index,)
        if longer in table:
            run = longer
            continue
        emit(table[run], size)
        if next_code < 4096:
            table[longer] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            size = min_code_size + 1
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
        run = (index,)
    if run:
        emit(table[run], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def write_gif(name, w, h, scenes, delay=0):
    """scenes: one function per frame, (x, y, w, h) -> colour or None."""
    frames = [[[s(x + 0.5, y + 0.5, w, h) for x in range(w)] for y in range(h)] for s in scenes]
    colours = sorted({c for f in frames for row in f for c in row if c is not None})
    transparent = any(c is None for f in frames for row in f for c in row)
    palette = colours + ([(0, 0, 0)] if transparent else [])
    depth = max(1, (len(palette) - 1).bit_length())
    palette += [(0, 0, 0)] * ((1 << depth) - len(palette))
    key = len(colours)

    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", w, h, 0x80 | ((depth - 1) << 4) | (depth - 1), 0, 0)
    for c in palette:
        gif += bytes(c)
    if len(frames) > 1:
        gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"   # loop for ever
    for frame in frames:
        if transparent or len(frames) > 1:
            flags = (0x08 if len(frames) > 1 else 0) | (0x01 if transparent else 0)
            gif += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay, key if transparent else 0, 0)
        gif += struct.pack("<BHHHHB", 0x2C, 0, 0, w, h, 0)
        code_size = max(2, depth)
        indices = [key if c is None else colours.index(c) for row in frame for c in row]
        gif.append(code_size)
        gif += sub_blocks(lzw(indices, code_size))
    gif.append(0x3B)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(gif)


# --- ICO ----------------------------------------------------------------------

def icon_image(size, samples=4):
    """A 32-bit DIB (bottom-up BGRA plus its AND mask) of icon_scene."""
    pixels = bytearray()
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = 0
        row_mask = bytearray(mask_row)
        for x in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    c = icon_scene((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = samples * samples
            alpha = a / n
            if a:
                r, g, b = r / a, g / a, b / a
            pixels += bytes((int(round(b)), int(round(g)), int(round(r)), int(round(alpha * 255))))
            if alpha == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def write_ico(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    write_gif("SmallDlg.gif", 1, 168, [strip_scene])
    write_gif("Logo.gif", 77, 62, [logo_scene])
    write_gif("Error.gif", 114, 89, [error_scene])
    write_gif("Loading.gif", 124, 9, [loading_frame(i, 8) for i in range(8)], delay=12)
    write_ico(os.path.join(HERE, "..", "Velmora.ico"), [90, 60, 45])
