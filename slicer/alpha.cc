#include "slicer/alpha.h"

#include "base/memory.h"
#include "layout/check.h"

#include <cerrno>
#include <cstring>

bool check_if_pixbuf_needs_alpha(GdkPixbuf *pixbuf) {
  LAYOUT_RETURN_VAL_IF_FAIL(pixbuf != NULL, false);
  const int bytes_per_pixel = gdk_pixbuf_get_n_channels(pixbuf);
  LAYOUT_RETURN_VAL_IF_FAIL(bytes_per_pixel == 4, false);

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const gsize rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
  // A row's pixels ANDed together keep an alpha of 255 only when every one of
  // them is opaque. Whole 4-byte pixels and no exit inside a row let the
  // compiler turn this into wide loads; the scan stops after the first row
  // that has a pixel below opaque.
  const guint8 opaque_bytes[4] = {0, 0, 0, 255};
  guint32 opaque;
  memcpy(&opaque, opaque_bytes, 4);
  for (int y = 0; y < height; y++) {
    const guint8 *row = pixels + y * rowstride;
    guint32 all = ~guint32{0};
    for (int x = 0; x < width; x++) {
      guint32 pixel;
      memcpy(&pixel, row + gsize(x) * 4, 4);
      all &= pixel;
    }
    if ((all & opaque) != opaque) return true;
  }
  return false;
}

void strip_alpha_rows(const guint8 *source, gsize rowstride, int width, int height,
                      guint8 *packed) {
  const gsize packed_rowstride = gsize{3} * width;
  for (int y = 0; y < height; y++) {
    const guint8 *from = source + gsize(y) * rowstride;
    guint8 *to = packed + gsize(y) * packed_rowstride;
    // Each pixel is copied as 4 bytes, one more than it keeps: the next
    // pixel overwrites the extra byte, and only the last one is cut short.
    for (int x = 0; x < width - 1; x++) memcpy(to + gsize(x) * 3, from + gsize(x) * 4, 4);
    memcpy(to + gsize(width - 1) * 3, from + gsize(width - 1) * 4, 3);
  }
}

GdkPixbuf *strip_alpha_from_pixbuf(GdkPixbuf *pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int bytes_per_pixel = gdk_pixbuf_get_n_channels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  LAYOUT_RETURN_VAL_IF_FAIL(width > 0, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL(height > 0, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL(bytes_per_pixel == 4, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL(rowstride > 0, nullptr);

  // The packed row length must itself fit the image library's int rowstride,
  // and the copy must fit the memory there is; it is claimed until its rows
  // are written.
  const gsize new_rowstride = gsize{3} * width;
  MemoryClaim claim(std::uint64_t(height) * new_rowstride);
  guint8 *new_pixels = new_rowstride <= G_MAXINT && claim
                           ? static_cast<guint8 *>(g_try_malloc_n(height, new_rowstride))
                           : nullptr;
  // Told apart from a bad image by those who may try again with more memory.
  if (new_pixels == nullptr) errno = ENOMEM;
  LAYOUT_RETURN_VAL_IF_FAIL(new_pixels != NULL, nullptr);

  strip_alpha_rows(gdk_pixbuf_read_pixels(pixbuf), rowstride, width, height, new_pixels);
  return gdk_pixbuf_new_from_data(
      new_pixels, GDK_COLORSPACE_RGB, FALSE, 8, width, height, static_cast<int>(new_rowstride),
      [](guchar *pixels, gpointer) { g_free(pixels); }, nullptr);
}
