#!/usr/bin/python3
# The slicer's job done with Pillow, as a user would script it: in one
# process, or in several that share the loaded layout (forked after it).
#   pillow_slice.py <list> <layout image> <output dir> [processes]
# PNG at zlib level 6, JPEG at quality 99 with 4:2:0 chroma, alpha dropped when
# the element says "noalpha" or says nothing and the piece is opaque.
import os
import sys

from PIL import Image


import multiprocessing

layout = None


def save_piece(words, out_dir):
    name, flag = words[1], words[6]
    x, y, width, height = map(int, words[2:6])
    piece = layout.crop((x, y, x + width, y + height))
    path = os.path.join(out_dir, name)
    if name.endswith(".jpg"):
        piece.convert("RGB").save(path, "JPEG", quality=99, subsampling=2)
        return
    if flag == "noalpha" or (flag == "-" and piece.getchannel("A").getextrema()[0] == 255):
        piece = piece.convert("RGB")
    piece.save(path, "PNG", compress_level=6)


def save_share(elements, out_dir, share, processes):
    for words in elements[share::processes]:
        save_piece(words, out_dir)


def main(list_path, image_path, out_dir, processes="1"):
    global layout
    layout = Image.open(image_path)
    layout.load()
    with open(list_path) as lines:
        elements = [line.split() for line in lines if line.startswith("E ")]
    processes = int(processes)
    if processes == 1:
        save_share(elements, out_dir, 0, 1)
        return
    context = multiprocessing.get_context("fork")
    workers = [context.Process(target=save_share, args=(elements, out_dir, share, processes))
               for share in range(processes)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
        if worker.exitcode != 0:
            sys.exit(1)


if __name__ == "__main__":
    main(*sys.argv[1:])
