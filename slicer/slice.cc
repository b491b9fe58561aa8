#include "slice.h"

#include "alpha.h"
#include "check.h"
#include "element_path.h"
#include "pixbuf.h"
#include "printable.h"
#include "rect.h"
#include "save.h"

namespace {

// The piece as a view sharing the layout image's pixels; null when the
// rectangle does not lie wholly inside the loaded image.
PixbufPtr cut_piece(GdkPixbuf *layout, const Element *element) {
  if (!rect_inside_image(element->x, element->y, element->width, element->height,
                         gdk_pixbuf_get_width(layout), gdk_pixbuf_get_height(layout)))
    return nullptr;
  return PixbufPtr(gdk_pixbuf_new_subpixbuf(layout, element->x, element->y, element->width,
                                            element->height));
}

// A 4-channel piece loses its alpha channel when its element says "noalpha",
// or says nothing and every pixel is opaque.
bool piece_loses_alpha(GdkPixbuf *piece, const Element *element) {
  if (gdk_pixbuf_get_n_channels(piece) != 4) return false;
  return element->noalpha || (!element->alpha && !check_if_pixbuf_needs_alpha(piece));
}

bool save_piece(GdkPixbuf *piece, const ElementDirectory &directory, const char *name) {
  if (piece_path_is_jpeg(name)) {
    char quality_key[] = "quality";
    char quality_value[] = "99";
    char *keys[] = {quality_key, nullptr};
    char *values[] = {quality_value, nullptr};
    return save_pixbuf_beneath(directory, name, piece, "jpeg", keys, values);
  }
  return save_pixbuf_beneath(directory, name, piece, "png", nullptr, nullptr);
}

}  // namespace

bool piece_path_is_jpeg(const char *path) {
  return g_str_has_suffix(path, ".jpg") || g_str_has_suffix(path, ".jpeg");
}

bool process(const Template *templ, GdkPixbuf *pixbuf, const char *outputdir) {
  LAYOUT_RETURN_VAL_IF_FAIL("process", templ != NULL, false);
  LAYOUT_RETURN_VAL_IF_FAIL("process", pixbuf != NULL, false);
  const ElementDirectory directory = open_element_directory(outputdir);

  bool all_written = true;
  for (const Element *element : templ->elements) {
    const std::string shown = printable_name(element->name);
    const char *name = shown.c_str();
    if (!check_element_bounds(templ, element)) continue;
    PixbufPtr piece = cut_piece(pixbuf, element);
    if (!piece) {
      g_printerr("WARNING: Failed to process '%s'!\n", name);
      continue;
    }
    if (!check_element_name(element, "output")) continue;
    if (piece_loses_alpha(piece.get(), element))
      piece.reset(strip_alpha_from_pixbuf(piece.get()));
    if (piece && save_piece(piece.get(), directory, element->name.c_str())) {
      g_print("Processed %s\n", name);
    } else {
      g_printerr("WARNING: Failed to save '%s'!\n", name);
      all_written = false;
    }
  }
  return all_written;
}
