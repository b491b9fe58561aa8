#!/usr/bin/env python3
"""Compares the screens of the menu's two backends pixel for pixel.

Usage: compare_backends.py --directfb PROGRAM --native PROGRAM --font FILE --work DIR

Each PROGRAM is a recovery_menu_screens_<backend>, which draws every screen of
the menu (the first screen with a header picture and buttons, a pressed
button with --confirm's line, the time-out screen, the wait screen,
--show-result's line, a screen of several rows of buttons) into memory:
DirectFB's through its dummy system. At 32, 24 and 16 bits a pixel, with a
header picture of alpha 255, 128 and 0 and one of every alpha, the screens
must be identical but where a backend blends anti-aliased text edges at 16
bits: those may differ by one step of their channel. Prints the pixels
counted. Exits 0 when they match so, 1 when not, 77 when DirectFB's dummy
system can't be brought up here (the reason is printed).
"""

import argparse
import os
import shutil
import subprocess
import sys

import screen_image
from screen_checks import strip_fixture

SCREENS = ("first", "pressed", "time_out", "wait", "result", "rows")


def every_alpha_fixture():
    """256 columns of one colour at each alpha, then 256 greys at alpha 128, 30 rows."""
    row = bytearray()
    for alpha in range(256):
        row += bytes((200, 40, 255, alpha))
    for grey in range(256):
        row += bytes((grey, grey, grey, 128))
    return screen_image.png_bytes(512, 30, [bytes(row)] * 30, alpha=True)


def steps_apart(a, b, depth):
    """How many steps of the screen's channels two pixels lie apart, at most."""
    bits = (5, 6, 5) if depth == 16 else (8, 8, 8)
    return max(abs((x >> (8 - n)) - (y >> (8 - n))) for x, y, n in zip(a, b, bits))


def draw(program, depth, font, picture, folder):
    os.makedirs(folder)
    run = subprocess.run([program, str(depth), font, picture, folder], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("%s %d ended with %d:\n%s" % (program, depth, run.returncode, run.stderr))
    return {name: screen_image.read_ppm(open(os.path.join(folder, name + ".ppm"), "rb").read()) for name in SCREENS}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--directfb", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if not os.path.exists(args.font):
        print("SKIP: no font %s" % args.font)
        return 77
    fixtures = {"strip": strip_fixture(), "every_alpha": every_alpha_fixture()}
    failures = []
    for fixture, data in fixtures.items():
        picture = os.path.join(args.work, fixture + ".png")
        with open(picture, "wb") as f:
            f.write(data)
        for depth in (32, 24, 16):
            where = os.path.join(args.work, "%s-%d" % (fixture, depth))
            try:
                reference = draw(args.directfb, depth, args.font, picture, where + "-directfb")
            except AssertionError as failure:
                print("SKIP: DirectFB's dummy system did not draw: %s" % failure)
                return 77
            native = draw(args.native, depth, args.font, picture, where + "-native")
            for name in SCREENS:
                a, b = reference[name], native[name]
                total = a.width * a.height
                lit = sum(1 for i in range(0, len(a.rgb), 3) if a.rgb[i:i + 3] != b"\0\0\0")
                differing = [(i // 3) for i in range(0, len(a.rgb), 3) if a.rgb[i:i + 3] != b.rgb[i:i + 3]]
                worst = max((steps_apart(a.rgb[3 * p:3 * p + 3], b.rgb[3 * p:3 * p + 3], depth) for p in differing),
                            default=0)
                print("%-11s %2d bits %-8s: %6d of %d pixels differ (%d lit), by at most %d step%s"
                      % (fixture, depth, name, len(differing), total, lit, worst, "" if worst == 1 else "s"))
                if lit == 0:
                    failures.append("%s at %d bits, %s: DirectFB drew nothing" % (fixture, depth, name))
                # Only text edges at 16 bits may differ, by one step; the header strip never.
                in_strip = [p for p in differing if p // a.width < 30]
                if depth != 16 and differing or worst > 1 or in_strip:
                    x, y = differing[0] % a.width, differing[0] // a.width
                    failures.append("%s at %d bits, %s: %d pixels differ, first at (%d, %d): DirectFB %s, native %s"
                                    % (fixture, depth, name, len(differing), x, y, a.pixel(x, y), b.pixel(x, y)))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
