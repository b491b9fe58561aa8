#include "alpha.h"

#include "check.h"

bool check_if_pixbuf_needs_alpha(GdkPixbuf *pixbuf) {
  LAYOUT_RETURN_VAL_IF_FAIL("check_if_pixbuf_needs_alpha", pixbuf != NULL, false);
  const int bytes_per_pixel = gdk_pixbuf_get_n_channels(pixbuf);
  LAYOUT_RETURN_VAL_IF_FAIL("check_if_pixbuf_needs_alpha", bytes_per_pixel == 4, false);

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const gsize rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; y++) {
    const guint8 *row = pixels + y * rowstride;
    for (int x = 0; x < width; x++)
      if (row[x * 4 + 3] != 255) return true;
  }
  return false;
}

GdkPixbuf *strip_alpha_from_pixbuf(GdkPixbuf *pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int bytes_per_pixel = gdk_pixbuf_get_n_channels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  LAYOUT_RETURN_VAL_IF_FAIL("strip_alpha_from_pixbuf", width > 0, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL("strip_alpha_from_pixbuf", height > 0, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL("strip_alpha_from_pixbuf", bytes_per_pixel == 4, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL("strip_alpha_from_pixbuf", rowstride > 0, nullptr);

  // The packed row length must itself fit the image library's int rowstride.
  const gsize new_rowstride = gsize{3} * width;
  guint8 *new_pixels = new_rowstride <= G_MAXINT
                           ? static_cast<guint8 *>(g_try_malloc_n(height, new_rowstride))
                           : nullptr;
  LAYOUT_RETURN_VAL_IF_FAIL("strip_alpha_from_pixbuf", new_pixels != NULL, nullptr);

  const guint8 *source = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; y++) {
    const guint8 *from = source + gsize(y) * rowstride;
    guint8 *to = new_pixels + gsize(y) * new_rowstride;
    for (int x = 0; x < width; x++, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return gdk_pixbuf_new_from_data(
      new_pixels, GDK_COLORSPACE_RGB, FALSE, 8, width, height, static_cast<int>(new_rowstride),
      [](guchar *pixels, gpointer) { g_free(pixels); }, nullptr);
}
