// The guide image of a template: element rectangles in shades of green and
// colour points marked in shades of yellow on a transparent canvas.
#pragma once

#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

// Fill values (0xRRGGBBAA) by shade index: one counter runs over the
// elements and then on over the colours, and every fifth index repeats.
guint32 element_shade(size_t index);
guint32 marker_shade(size_t index);

// Draws the guide image, printing an "Outlined" line per drawn entry and a
// warning per entry out of bounds. Ends the program when the canvas cannot
// be allocated.
GdkPixbuf *create_outline_pixbuf(const Template *templ);
