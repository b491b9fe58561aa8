#include "layout/canvas.h"

#include "base/memory.h"
#include "imageio/glib_ptr.h"
#include "imageio/image_file.h"
#include "layout/exit_status.h"
#include "layout/messages.h"
#include "layout/rect.h"

#include <cstdlib>

GdkPixbuf *new_canvas(const Template *templ) {
  // The image library would complain about a size that is not positive
  // before refusing it; refuse such sizes here without that noise. A canvas
  // of more pixels than the layout tools read back is refused at once too:
  // its image could never be loaded. The memory is claimed until the fill
  // has written it, so that a canvas larger than the memory there is gets
  // the allocation error rather than the kernel ending the program halfway
  // through the fill.
  const bool readable =
      templ->width > 0 && templ->height > 0 &&
      std::uint64_t(templ->width) * std::uint64_t(templ->height) <= kMaxImagePixels;
  MemoryClaim claim(readable ? pixbuf_bytes(templ->width, templ->height, 4) : 0);
  GdkPixbuf *canvas = readable && claim
                          ? gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, templ->width, templ->height)
                          : nullptr;
  if (canvas == nullptr) {
    error("Failed to allocate memory for new image (%d x %d)!\n", templ->width, templ->height);
    exit(kToolFailure);
  }
  gdk_pixbuf_fill(canvas, kCanvasBackground);
  return canvas;
}

bool rgba_image_can_be_made(gint32 width, gint32 height, std::uint64_t largest) {
  return width > 0 && height > 0 && width <= (G_MAXINT - 3) / 4 &&
         pixbuf_bytes(width, height, 4) <= largest;
}

bool fill_rect(GdkPixbuf *canvas, gint32 x, gint32 y, gint32 width, gint32 height, guint32 value) {
  if (!rect_inside_image(x, y, width, height, gdk_pixbuf_get_width(canvas),
                         gdk_pixbuf_get_height(canvas)))
    return false;
  PixbufPtr area(gdk_pixbuf_new_subpixbuf(canvas, x, y, width, height));
  if (!area) return false;
  gdk_pixbuf_fill(area.get(), value);
  return true;
}

bool paste_image(GdkPixbuf *canvas, GdkPixbuf *source, gint32 x, gint32 y, gint32 width,
                 gint32 height) {
  if (!rect_inside_image(x, y, width, height, gdk_pixbuf_get_width(canvas),
                         gdk_pixbuf_get_height(canvas)) ||
      !rect_inside_image(0, 0, width, height, gdk_pixbuf_get_width(source),
                         gdk_pixbuf_get_height(source)))
    return false;
  gdk_pixbuf_copy_area(source, 0, 0, width, height, canvas, x, y);
  return true;
}
