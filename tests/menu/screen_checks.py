"""What the menu's screen must show, checked pixel by pixel on a Picture.

Shared by the tests on a virtual X screen (tests/menu) and on the frame
buffer of a virtual machine (tests/vm). Screens of 16 bits a pixel hold each
colour as DirectFB stores it there (5 bits of red, 6 of green, 5 of blue),
read back with the top bits repeated; `depth` says which a check expects.
"""

import screen_image

BODY = (249, 209, 157)
LIGHT_EDGE = (247, 236, 222)
DARK_EDGE = (249, 192, 119)
TEXT = (244, 247, 251)
BLACK = (0, 0, 0)
# A button selected under --confirm: the face deeper, the dark edges along the top and the left.
PRESSED_FACE = (232, 170, 92)

# Picture fixture, 700 x 60: opaque red, half-transparent red, fully
# transparent, opaque blue; columns from 700 on lie outside it.
STRIP_BANDS = [(0, 200, (200, 40, 60, 255)), (200, 400, (200, 40, 60, 128)), (400, 550, (200, 40, 60, 0)),
               (550, 700, (30, 90, 200, 255))]


def strip_fixture():
    row = bytearray()
    for left, right, rgba in STRIP_BANDS:
        row += bytes(rgba) * (right - left)
    return screen_image.png_bytes(700, 60, [row] * 60, alpha=True)


def on_screen(colour, depth):
    """A colour as a screen of the given depth shows it."""
    if depth != 16:
        return tuple(colour)

    def kept(value, bits):
        top = value >> (8 - bits)
        return (top << (8 - bits)) | (top >> (2 * bits - 8))

    red, green, blue = colour
    return kept(red, 5), kept(green, 6), kept(blue, 5)


def near(colour, target, tolerance=0):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_pixel(picture, x, y, expected, tolerance=0, what="", depth=24):
    got = picture.pixel(x, y)
    expected = on_screen(expected, depth)
    check(near(got, expected, tolerance), "%s at (%d, %d): expected %s, got %s" % (what, x, y, expected, got))


def text_box(picture, colour, left, top, right, bottom, tolerance=8):
    """Bounding box (left, top, right, bottom) of the text pixels in a box, or None."""
    found = picture.find(lambda p: near(p, colour, tolerance), left, top, right, bottom)
    if len(found) < 20:
        return None
    xs = [x for x, _ in found]
    ys = [y for _, y in found]
    return min(xs), min(ys), max(xs), max(ys)


def message_baseline(picture):
    """The baseline of the header text and the wait message."""
    return picture.height - picture.height // 10


def header_box(picture, depth=24):
    """The light text standing around the message baseline, in the header font (a twentieth of the width)."""
    top = message_baseline(picture) - picture.width // 20 - 12
    return text_box(picture, on_screen(TEXT, depth), 0, top, picture.width, picture.height)


def check_centred_line(box, centre_x, baseline, what, descent=0):
    """descent: how far below the baseline the text's glyphs (commas, brackets) reach."""
    check(box is not None, "%s is not drawn" % what)
    middle = (box[0] + box[2]) / 2
    check(abs(middle - centre_x) <= 3, "%s is centred on x %.1f, expected %d" % (what, middle, centre_x))
    check(baseline - 4 <= box[3] <= baseline + descent, "%s ends at row %d, expected its baseline at %d"
          % (what, box[3], baseline))


def check_header(picture, depth=24):
    check_centred_line(header_box(picture, depth), picture.width // 2, message_baseline(picture), "the header text")


def check_button(picture, x, y, label_drawn=True, depth=24):
    samples = [
        (150, 15, BODY, "body"),
        (150, 2, LIGHT_EDGE, "top edge"), (2, 50, LIGHT_EDGE, "left edge"),
        (297, 2, LIGHT_EDGE, "top edge at the right end"), (2, 97, LIGHT_EDGE, "left edge at the bottom"),
        (297, 50, DARK_EDGE, "right edge"), (150, 97, DARK_EDGE, "bottom edge"),
        (297, 97, DARK_EDGE, "bottom right corner"),
        (-1, 50, BLACK, "left of the button"), (300, 50, BLACK, "right of the button"),
        (150, 100, BLACK, "below the button"),
    ]
    for dx, dy, colour, what in samples:
        check_pixel(picture, x + dx, y + dy, colour, what="button (%d, %d) %s" % (x, y, what), depth=depth)
    if label_drawn:
        box = text_box(picture, BLACK, x + 6, y + 6, x + 294, y + 94, tolerance=0)
        check(box is not None, "button (%d, %d) shows no label" % (x, y))
        check(x + 20 <= box[0] <= x + 24, "label of (%d, %d) starts at x %d, expected %d" % (x, y, box[0], x + 20))
        # Descenders reach a few rows below the baseline; the label font
        # grows with the screen's width.
        check(y + 56 <= box[3] <= y + 60 + picture.width // 100, "label of (%d, %d) ends at row %d, expected "
              "baseline %d" % (x, y, box[3], y + 60))


def check_strip(picture, depth=24):
    """The strip fixture over the top 30 rows, black below them."""
    for x, colour, tolerance, what in [(100, (200, 40, 60), 0, "opaque picture"),
                                       (300, (100, 20, 30), 3, "half-transparent picture over black"),
                                       (475, BLACK, 2, "transparent picture"), (600, (30, 90, 200), 0, "blue picture"),
                                       (750, BLACK, 0, "right of the picture")]:
        for y in (0, 29):
            check_pixel(picture, x, y, colour, tolerance, what, depth)
    for x, y in [(600, 30), (600, 59), (20, 200), (780, picture.height - 10)]:
        check_pixel(picture, x, y, BLACK, what="content area", depth=depth)


def check_pressed_button(picture, x, y, depth=24):
    """A button drawn pressed: the face deeper, the light and dark edges swapped, the label still there."""
    for dx, dy, colour, what in [(150, 15, PRESSED_FACE, "face"), (150, 2, DARK_EDGE, "top edge"),
                                 (2, 50, DARK_EDGE, "left edge"), (297, 50, LIGHT_EDGE, "right edge"),
                                 (150, 97, LIGHT_EDGE, "bottom edge"), (300, 50, BLACK, "right of the button")]:
        check_pixel(picture, x + dx, y + dy, colour, what="pressed button (%d, %d) %s" % (x, y, what), depth=depth)
    box = text_box(picture, BLACK, x + 6, y + 6, x + 294, y + 94, tolerance=0)
    check(box is not None and x + 20 <= box[0] <= x + 24, "pressed button (%d, %d) shows no label" % (x, y))


def full_hd_header():
    """A 1920 x 1080 opaque picture whose every pixel tells where it lies, and the rows of its top-left
    corner of the given size as a screen shows them."""
    width, height = 1920, 1080
    red = bytes(x % 256 for x in range(width))
    blues = [bytes(30 * (x // 256) + k for x in range(width)) for k in range(5)]
    rows = []
    for y in range(height):
        row = bytearray(3 * width)
        row[0::3] = red
        row[1::3] = bytes(((7 * y) % 256,)) * width
        row[2::3] = blues[y % 5]
        rows.append(bytes(row))
    return screen_image.png_bytes(width, height, rows, level=1), rows


def check_top_left(picture, rows, width, height, what):
    """The picture's top-left width x height pixels are the given rows' first pixels, exactly."""
    for y in range(height):
        got = picture.rgb[y * picture.width * 3:(y * picture.width + width) * 3]
        expected = rows[y][:width * 3]
        if got != expected:
            x = next(i for i in range(width) if got[3 * i:3 * i + 3] != expected[3 * i:3 * i + 3])
            raise AssertionError("%s at (%d, %d): expected %s, got %s"
                                 % (what, x, y, tuple(expected[3 * x:3 * x + 3]), tuple(got[3 * x:3 * x + 3])))
