#include "regenerate.h"

#include "canvas.h"
#include "element_path.h"
#include "image_file.h"
#include "pixbuf.h"
#include "rect.h"

GdkPixbuf *create_regenerated_pixbuf(const Template *templ, const char *inputdir) {
  GdkPixbuf *canvas = new_canvas(templ);
  const char *directory = inputdir ? inputdir : "./";

  for (const Element *element : templ->elements) {
    const char *name = element->name.c_str();
    if (!check_element_bounds(templ, element)) continue;
    GCharPtr path = build_element_path(directory, element, "input");
    if (!path) continue;

    if (g_file_test(path.get(), G_FILE_TEST_EXISTS)) {
      PixbufPtr piece(load_image_file(path.get()));
      if (!piece) {
        g_printerr("WARNING: Failed to load element image '%s', ignoring!\n", name);
        continue;
      }
      // A piece smaller than its element, or an element reaching outside the
      // canvas, is not pasted; the element still counts as processed.
      paste_image(canvas, piece.get(), element->x, element->y, element->width, element->height);
    } else {
      g_printerr("WARNING: Element file name '%s' not found, using PINK!\n", name);
      // No placeholder can be made for an empty rectangle.
      if (element->width <= 0 || element->height <= 0) continue;
      fill_rect(canvas, element->x, element->y, element->width, element->height,
                kMissingPieceFill);
    }
    g_print("Processed %s\n", name);
  }
  return canvas;
}
