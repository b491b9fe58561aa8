// Whether a piece needs its alpha channel, and a copy of it without one.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// True when some pixel of a 4-channel image is not fully opaque. Scans row by
// row and stops at the end of the first row that has such a pixel.
bool check_if_pixbuf_needs_alpha(GdkPixbuf *pixbuf);

// A new RGB image with the colour samples of a 4-channel image, rows packed
// 3 × width bytes apart; null when the source is unusable or memory is short
// (then with errno ENOMEM).
GdkPixbuf *strip_alpha_from_pixbuf(GdkPixbuf *pixbuf);

// The colour samples of `height` rows of `width` RGBA pixels, `rowstride`
// bytes apart, packed into rows of 3 × width bytes at `packed`. Width and
// height must be positive.
void strip_alpha_rows(const guint8 *source, gsize rowstride, int width, int height, guint8 *packed);
