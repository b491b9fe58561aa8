#!/usr/bin/env python3
"""Draws the example theme: layout.png and the template layout.ini beside it.

Run from anywhere; it writes next to itself. Only the standard library is used.
"""
import math
import os
import struct
import zlib

WIDTH, HEIGHT = 400, 300
HERE = os.path.dirname(os.path.abspath(__file__))

# name, x, y, width, height, optional fifth word
ELEMENTS = [
    ("header.png", 0, 0, 400, 40, None),
    ("button-normal.png", 10, 50, 120, 40, None),
    ("button-hover.png", 140, 50, 120, 40, None),
    ("button-pressed.png", 270, 50, 120, 40, "noalpha"),
    ("check-on.png", 10, 100, 24, 24, None),
    ("check-off.png", 40, 100, 24, 24, None),
    ("radio-on.png", 70, 100, 24, 24, "alpha"),
    ("panel.png", 100, 100, 290, 110, "alpha"),
    ("photo.jpg", 10, 130, 80, 80, None),
    ("slider-trough.png", 10, 220, 380, 16, None),
    ("slider-knob.png", 20, 240, 30, 30, None),
    ("footer.jpeg", 0, 280, 400, 20, None),
]

# name, sample rectangle, colour
COLOURS = [
    ("DefaultText", (200, 245, 20, 20), (0x12, 0xAB, 0x00)),
    ("SelectedBackground", (230, 245, 20, 20), (0x2F, 0x6F, 0xD0)),
    ("Border", (260, 245, 20, 20), (0x55, 0x55, 0x5E)),
    ("WarningText", (290, 245, 20, 20), (0xE0, 0x40, 0x20)),
]

CLEAR = (255, 255, 255, 0)


def rounded(px, py, w, h, radius):
    """True when (px, py) lies inside a w × h rectangle with rounded corners."""
    cx = min(max(px + 0.5, radius), w - radius)
    cy = min(max(py + 0.5, radius), h - radius)
    return (px + 0.5 - cx) ** 2 + (py + 0.5 - cy) ** 2 <= radius * radius


def element_pixel(name, px, py, w, h):
    """RGBA of pixel (px, py) inside the element `name`."""
    if name == "header.png":
        return (20 + py * 2, 40 + py * 3, 120 + py * 3, 255)
    if name.startswith("button-"):
        base = {"normal": (210, 210, 214), "hover": (170, 200, 240), "pressed": (120, 150, 200)}
        r, g, b = base[name[len("button-"):-len(".png")]]
        if not rounded(px, py, w, h, 8):
            return CLEAR
        shade = 20 - py
        return (max(0, min(255, r + shade)), max(0, min(255, g + shade)), max(0, min(255, b + shade)), 255)
    if name.startswith("check-"):
        if px < 2 or py < 2 or px >= w - 2 or py >= h - 2:
            return CLEAR
        border = px < 4 or py < 4 or px >= w - 4 or py >= h - 4
        if border:
            return (60, 60, 70, 255)
        if name == "check-on.png" and (
                6 <= px <= 10 and abs(py - (px + 6)) <= 1 or 10 <= px <= 18 and abs(py - (26 - px)) <= 1):
            return (20, 120, 40, 255)
        return (250, 250, 250, 255)
    if name in ("radio-on.png", "slider-knob.png"):
        d = math.hypot(px + 0.5 - w / 2, py + 0.5 - h / 2)
        if d > w / 2 - 1:
            return CLEAR
        if d > w / 2 - 3:
            return (60, 60, 70, 255)
        if name == "radio-on.png" and d < w / 5:
            return (20, 120, 40, 255)
        return (240, 240, 245, 255)
    if name == "panel.png":
        if px < 2 or py < 2 or px >= w - 2 or py >= h - 2:
            return (85, 85, 94, 255)
        return (236, 238, 242, 255)
    if name == "photo.jpg":
        return (int(128 + 127 * math.sin(px / 9.0)), int(128 + 127 * math.sin(py / 7.0)),
                int(128 + 127 * math.cos((px + py) / 11.0)), 255)
    if name == "slider-trough.png":
        if py < 2 or py >= h - 2:
            return (85, 85, 94, 255)
        return (200, 202, 208, 255)
    if name == "footer.jpeg":
        return (30 + px // 4, 30 + px // 4, 40 + px // 4, 255)
    raise ValueError(name)


def draw_layout():
    pixels = [[CLEAR] * WIDTH for _ in range(HEIGHT)]
    for name, x, y, w, h, _ in ELEMENTS:
        for py in range(h):
            for px in range(w):
                pixels[y + py][x + px] = element_pixel(name, px, py, w, h)
    for _, (x, y, w, h), (r, g, b) in COLOURS:
        for py in range(y, y + h):
            for px in range(x, x + w):
                pixels[py][px] = (r, g, b, 255)
    return pixels


def write_png(path, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_template(path):
    lines = ["# Example theme: a layout of a dozen pieces and four colour samples.",
             "[Main]", f"TemplateWidth={WIDTH}", f"TemplateHeight={HEIGHT}", "", "[Elements]"]
    for name, x, y, w, h, word in ELEMENTS:
        lines.append(f"{name}={x},{y},{w},{h}" + (f",{word}" if word else ""))
    lines += ["", "[Colours]"]
    for name, (x, y, w, h), _ in COLOURS:
        lines.append(f"{name}={x},{y},{w},{h}")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    write_png(os.path.join(HERE, "layout.png"), draw_layout())
    write_template(os.path.join(HERE, "layout.ini"))
