// Whether a piece needs its alpha channel, and a copy of it without one.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// True when some pixel of a 4-channel image is not fully opaque. Scans row by
// row and stops at the first such pixel.
bool check_if_pixbuf_needs_alpha(GdkPixbuf *pixbuf);

// A new RGB image with the colour samples of a 4-channel image, rows packed
// 3 × width bytes apart; null when the source is unusable or memory is short.
GdkPixbuf *strip_alpha_from_pixbuf(GdkPixbuf *pixbuf);
