#include "regenerate.h"

#include "canvas.h"
#include "element_path.h"
#include "image_file.h"
#include "pixbuf.h"
#include "printable.h"
#include "rect.h"

#include <cerrno>

GdkPixbuf *create_regenerated_pixbuf(const Template *templ, const char *inputdir) {
  GdkPixbuf *canvas = new_canvas(templ);
  const ElementDirectory directory = open_element_directory(inputdir);

  for (const Element *element : templ->elements) {
    const std::string shown = printable_name(element->name);
    const char *name = shown.c_str();
    if (!check_element_bounds(templ, element)) continue;
    if (!check_element_name(element, "input")) continue;

    // Read only beneath the input directory, and only from a regular file.
    UniqueFd file = open_element_file(directory, element->name.c_str());
    if (file || (errno != ENOENT && errno != ENOTDIR)) {
      PixbufPtr piece(file ? load_image_fd(file.get()) : nullptr);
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
