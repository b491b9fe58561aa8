#include "outliner/outline.h"

#include "base/memory.h"
#include "layout/canvas.h"
#include "layout/messages.h"
#include "layout/rect.h"

namespace {

const guint32 kElementShades[] = {0x00FF00FF, 0x00EE00FF, 0x00DD00FF, 0x00CC00FF, 0x00BB00FF};
const guint32 kMarkerShades[] = {0xFFFF00FF, 0xFFEE00FF, 0xFFDD00FF, 0xFFCC00FF, 0xFFBB00FF};
constexpr gint32 kMarkerSize = 8;

}  // namespace

guint32 element_shade(size_t index) { return kElementShades[index % 5]; }

guint32 marker_shade(size_t index) { return kMarkerShades[index % 5]; }

GdkPixbuf *create_outline_pixbuf(const Template *templ) {
  GdkPixbuf *canvas = new_canvas(templ);
  const std::uint64_t largest = largest_allocation();
  size_t shade = 0;

  for (const Element *element : templ->elements) {
    const size_t index = shade++;
    if (!check_element_bounds(templ, element)) continue;
    // An element whose shade image could not be made (an empty rectangle,
    // or one too large for memory) has nothing drawn and no line printed.
    if (!rgba_image_can_be_made(element->width, element->height, largest)) continue;
    // A rectangle that reaches outside the canvas (a negative x or y) is
    // not drawn, but still counts as outlined.
    fill_rect(canvas, element->x, element->y, element->width, element->height,
              element_shade(index));
    progress("Outlined %s\n", element->name);
  }

  for (const Color *color : templ->colors) {
    const size_t index = shade++;
    if (marker_out_of_bounds(color->x, color->y, templ->width, templ->height)) {
      warning("Color '%s' is out of bounds (%d %d)!\n", color->name, color->x, color->y);
      continue;
    }
    // Markers of points near the left or top edge would start outside the
    // canvas and are not drawn; the bounds test passed, so the line follows.
    if (color->x >= 4 && color->y >= 4)
      fill_rect(canvas, color->x - 4, color->y - 4, kMarkerSize, kMarkerSize, marker_shade(index));
    progress("Outlined color %s\n", color->name);
  }
  return canvas;
}
