/*
 * Compares edges as 64-bit sums of 32-bit inputs. The out-of-bounds tests look only right and
 * down, while the image and point tests also reject negative coordinates; the element functions
 * feed template values into the first test and add the warning.
 */
#include "layout/rect.h"

#include "layout/messages.h"

bool rect_out_of_bounds(gint32 x, gint32 y, gint32 width, gint32 height, gint32 bounds_width,
                        gint32 bounds_height) {
  // The start is tested as well as the end because a negative width can pull the sum back in: x
  // 801 with width -10 ends at 791, inside 800, yet is rejected.
  return x > bounds_width || y > bounds_height || gint64{x} + width > bounds_width ||
         gint64{y} + height > bounds_height;
}

bool element_out_of_bounds(const Template *templ, const Element *element) {
  return rect_out_of_bounds(element->x, element->y, element->width, element->height, templ->width,
                            templ->height);
}

std::uint64_t element_pixels(const Element *element) {
  // Must come before the casts, where -1 would turn into a huge unsigned factor. Two positive
  // 32-bit sizes multiply to less than 2^62, so the product fits.
  if (element->width <= 0 || element->height <= 0) return 0;
  return std::uint64_t(element->width) * std::uint64_t(element->height);
}

bool check_element_bounds(const Template *templ, const Element *element) {
  if (!element_out_of_bounds(templ, element)) return true;
  warn_element_out_of_bounds(element);
  return false;
}

bool rect_inside_image(gint32 x, gint32 y, gint32 width, gint32 height, int image_width,
                       int image_height) {
  return x >= 0 && y >= 0 && width > 0 && height > 0 && gint64{x} + width <= image_width &&
         gint64{y} + height <= image_height;
}

bool marker_out_of_bounds(gint32 x, gint32 y, gint32 bounds_width, gint32 bounds_height) {
  return gint64{x} - 4 > bounds_width || gint64{y} - 4 > bounds_height ||
         gint64{x} + 3 >= bounds_width || gint64{y} + 3 >= bounds_height;
}

bool point_in_bounds(gint32 x, gint32 y, gint64 width, gint64 height) {
  return x >= 0 && y >= 0 && x < width && y < height;
}
