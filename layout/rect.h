// Bounds tests on rectangles and points, with exact sums: a sum beyond the
// 32-bit range never wraps back into bounds.
#pragma once

#include "layout/template.h"

#include <cstdint>

// An element lies outside the template when it starts beyond the right or
// bottom edge or ends past it; ending exactly on the edge is inside. The left
// and top edges are not tested.
bool rect_out_of_bounds(gint32 x, gint32 y, gint32 width, gint32 height, gint32 bounds_width,
                        gint32 bounds_height);

// The same test for an element against its template.
bool element_out_of_bounds(const Template *templ, const Element *element);

// The element's width × height, 0 when either is not positive.
std::uint64_t element_pixels(const Element *element);

// True when the element lies inside its template; prints
// warn_element_out_of_bounds (messages.h) when it does not.
bool check_element_bounds(const Template *templ, const Element *element);

// True when the rectangle is non-empty and lies wholly inside an image of
// the given size, so that it can be read or written there.
bool rect_inside_image(gint32 x, gint32 y, gint32 width, gint32 height, int image_width,
                       int image_height);

// A colour point's 8 × 8 marker covers x - 4 … x + 3 and y - 4 … y + 3; it
// is out of bounds when it would end past the last column or row. No lower
// limit is tested.
bool marker_out_of_bounds(gint32 x, gint32 y, gint32 bounds_width, gint32 bounds_height);

// True when 0 <= x < width and 0 <= y < height.
bool point_in_bounds(gint32 x, gint32 y, gint64 width, gint64 height);
