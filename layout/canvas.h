// The template-sized image that the outliner and the regenerator draw on.
#pragma once

#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

// Fill values read 0xRRGGBBAA.
constexpr guint32 kCanvasBackground = 0xFFFFFF00;  // white, fully transparent

// A new RGBA canvas of the template's size filled with kCanvasBackground.
// When it cannot be allocated (a size that is not positive, more pixels than
// kMaxImagePixels, more memory than the process may take), prints the
// allocation error and ends the program with status 128.
GdkPixbuf *new_canvas(const Template *templ);

// Whether the image library could make an RGBA image of width × height, as
// the guide's shades and the placeholders of missing pieces once were: a
// positive size, rows whose length in bytes an int holds, and no more bytes
// than `largest` (largest_allocation, taken once per run). Such images are
// no longer made; the canvas is filled in their place.
bool rgba_image_can_be_made(gint32 width, gint32 height, std::uint64_t largest);

// Fills the rectangle with `value` when it lies wholly inside `canvas`;
// returns whether it did.
bool fill_rect(GdkPixbuf *canvas, gint32 x, gint32 y, gint32 width, gint32 height, guint32 value);

// Copies the top-left width × height pixels of `source` onto `canvas` at
// (x, y), replacing them, alpha included. Copies nothing unless both
// rectangles lie wholly inside their images; returns whether it copied.
bool paste_image(GdkPixbuf *canvas, GdkPixbuf *source, gint32 x, gint32 y, gint32 width,
                 gint32 height);
