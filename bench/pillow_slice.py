#!/usr/bin/python3
# The slicer's job done with Pillow in one process, as a user would script it:
#   pillow_slice.py <list> <layout image> <output dir>
# PNG at zlib level 6, JPEG at quality 99 with 4:2:0 chroma, alpha dropped when
# the element says "noalpha" or says nothing and the piece is opaque.
import os
import sys

from PIL import Image


def main(list_path, image_path, out_dir):
    layout = Image.open(image_path)
    layout.load()
    with open(list_path) as lines:
        for line in lines:
            words = line.split()
            if words[0] != "E":
                continue
            name, flag = words[1], words[6]
            x, y, width, height = map(int, words[2:6])
            piece = layout.crop((x, y, x + width, y + height))
            path = os.path.join(out_dir, name)
            if name.endswith(".jpg"):
                piece.convert("RGB").save(path, "JPEG", quality=99, subsampling=2)
                continue
            if flag == "noalpha" or (flag == "-" and piece.getchannel("A").getextrema()[0] == 255):
                piece = piece.convert("RGB")
            piece.save(path, "PNG", compress_level=6)


if __name__ == "__main__":
    main(*sys.argv[1:])
