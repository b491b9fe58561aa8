#!/usr/bin/python3
# The outliner's job done with Pillow, as a user would script it: a
# transparent white canvas, each element filled with the next of five
# greens and each colour point with an 8 × 8 square of the next of five
# yellows, saved as PNG at zlib level 6.
#   pillow_outline.py <list> <output image>
import sys

from PIL import Image, ImageDraw

GREENS = [(0, 0xFF, 0, 255), (0, 0xEE, 0, 255), (0, 0xDD, 0, 255), (0, 0xCC, 0, 255), (0, 0xBB, 0, 255)]
YELLOWS = [(0xFF, 0xFF, 0, 255), (0xFF, 0xEE, 0, 255), (0xFF, 0xDD, 0, 255), (0xFF, 0xCC, 0, 255),
           (0xFF, 0xBB, 0, 255)]


def main(list_path, output):
    with open(list_path) as lines:
        entries = [line.split() for line in lines]
    width, height = int(entries[0][1]), int(entries[0][2])
    canvas = Image.new("RGBA", (width, height), (255, 255, 255, 0))
    draw = ImageDraw.Draw(canvas)
    for index, words in enumerate(entries[1:]):
        if words[0] == "E":
            x, y, w, h = map(int, words[2:6])
            draw.rectangle((x, y, x + w - 1, y + h - 1), fill=GREENS[index % 5])
        else:
            x, y = int(words[2]), int(words[3])
            draw.rectangle((x - 4, y - 4, x + 3, y + 3), fill=YELLOWS[index % 5])
    canvas.save(output, "PNG", compress_level=6)


if __name__ == "__main__":
    main(*sys.argv[1:])
