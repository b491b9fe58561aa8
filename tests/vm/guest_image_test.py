#!/usr/bin/env python3
"""Unit tests of guest_image.py's search for the machines' busybox."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest_image  # noqa: E402  (found through the path above)


def static_elf(path):
    """A 64-bit little-endian ELF header without program headers: no interpreter, so "static"."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    header = bytearray(64)
    header[:6] = b"\x7fELF\x02\x01"
    struct.pack_into("<HH", header, 0x36, 56, 0)
    with open(path, "wb") as f:
        f.write(header)


class ArmhfBusybox(unittest.TestCase):
    """The armhf busybox comes from its unpacked package in the cache."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.cache = self.scratch.name
        # A fetched package, so that nothing is downloaded; it can't be unpacked.
        with open(os.path.join(self.cache, "busybox-static_1.0_armhf.deb"), "wb") as f:
            f.write(b"not a package")

    def tearDown(self):
        self.scratch.cleanup()

    def test_found_where_each_release_puts_it(self):
        # Debian 12's busybox-static has bin/busybox, Debian 13's usr/bin/busybox.
        for place in ("bin/busybox", "usr/bin/busybox"):
            with self.subTest(place=place):
                root = os.path.join(self.cache, "busybox-root")
                if os.path.isdir(root):
                    for folder, _, files in os.walk(root, topdown=False):
                        for name in files:
                            os.remove(os.path.join(folder, name))
                        os.rmdir(folder)
                static_elf(os.path.join(root, place))
                path = guest_image.busybox(guest_image.MACHINES["armhf"], self.cache)
                self.assertEqual(os.path.join(root, place), path)


if __name__ == "__main__":
    unittest.main()
