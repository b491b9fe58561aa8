"""Screen pictures for the menu tests: X window dumps, PPM screen dumps and frame buffers read, PNG files written."""

import array
import struct
import sys
import zlib


class Picture:
    """An RGB picture, row by row, three bytes a pixel."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def find(self, test, left, top, right, bottom):
        """Pixels of the box [left, right) x [top, bottom) that pass test."""
        return [(x, y) for y in range(top, bottom) for x in range(left, right) if test(self.pixel(x, y))]


def _channel_byte(mask, big_endian):
    """Where an 8-bit channel lies within a 4-byte pixel."""
    for index in range(4):
        if mask == 0xFF << (8 * index):
            return 3 - index if big_endian else index
    raise ValueError("unsupported colour mask 0x%X" % mask)


def read_xwd(data):
    """Reads a window dump of a true-colour screen of 32 bits a pixel, as `xwd -root` writes it."""
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits, _entries,
     ncolors) = struct.unpack(">20I", data[:80])
    if pixmap_format != 2 or bits_per_pixel != 32:
        raise ValueError("unsupported window dump: format %d, %d bits a pixel" % (pixmap_format, bits_per_pixel))
    big_endian = byte_order == 1
    channels = [_channel_byte(mask, big_endian) for mask in (red_mask, green_mask, blue_mask)]
    offset = header_size + ncolors * 12
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[offset + y * bytes_per_line:offset + y * bytes_per_line + width * 4]
        out = y * width * 3
        for channel, byte in enumerate(channels):
            rgb[out + channel:out + width * 3:3] = row[byte::4]
    return Picture(width, height, bytes(rgb))


def read_ppm(data):
    """Reads a binary PPM (P6) of 8-bit samples, as QEMU's screendump writes it."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise ValueError("unsupported PPM: %r with maximum %d" % (magic, maxval))
    rgb = data[at + 1:at + 1 + width * height * 3]
    if len(rgb) != width * height * 3:
        raise ValueError("PPM of %d x %d is cut short" % (width, height))
    return Picture(width, height, bytes(rgb))


def _rgb565_table():
    def widen(value, bits):
        return (value << (8 - bits)) | (value >> (2 * bits - 8))
    return [bytes((widen(v >> 11, 5), widen((v >> 5) & 0x3F, 6), widen(v & 0x1F, 5))) for v in range(1 << 16)]


_RGB565 = []


def read_frame_buffer(data, width, height, depth, stride):
    """Reads a Linux frame buffer's memory: RGB565 at 16 bits, BGR at 24, BGRX at 32 (little-endian),
    each channel widened to 8 bits with its top bits repeated."""
    if depth == 16 and not _RGB565:
        _RGB565.extend(_rgb565_table())
    rows = []
    for y in range(height):
        row = data[y * stride:y * stride + width * depth // 8]
        if depth == 16:
            values = array.array("H", row)
            if sys.byteorder != "little":
                values.byteswap()
            rows.append(b"".join(_RGB565[v] for v in values))
        elif depth in (24, 32):
            step = depth // 8
            out = bytearray(width * 3)
            for channel, byte in enumerate((2, 1, 0)):
                out[channel::3] = row[byte::step]
            rows.append(bytes(out))
        else:
            raise ValueError("unsupported frame buffer depth %d" % depth)
    return Picture(width, height, b"".join(rows))


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_bytes(width, height, rows, alpha=False, level=9):
    """A PNG of 8-bit RGB or RGBA rows (each a bytes object)."""
    colour_type = 6 if alpha else 2
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + _chunk(b"IDAT", zlib.compress(raw, level))
            + _chunk(b"IEND", b""))


def png_header_only(width, height):
    """A PNG whose header claims the given size, with almost no pixel data behind it."""
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + _chunk(b"IDAT", zlib.compress(b"\0" * 4096)) + _chunk(b"IEND", b""))


def picture_png(picture):
    row = picture.width * 3
    return png_bytes(picture.width, picture.height,
                     [picture.rgb[y * row:(y + 1) * row] for y in range(picture.height)])
