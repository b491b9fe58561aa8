#include "regenerate.h"

#include "canvas.h"
#include "element_path.h"
#include "image_file.h"
#include "jobs.h"
#include "pixbuf.h"
#include "printable.h"
#include "rect.h"

#include <cerrno>

namespace {

// What was found for one element.
enum class ElementFile { kOutOfBounds, kLeavesDirectory, kMissing, kUnreadable, kLoaded };

struct LoadedElement {
  ElementFile file = ElementFile::kOutOfBounds;
  PixbufPtr image;  // when kLoaded
};

// Everything one element needs before its paste, and nothing that prints:
// the bounds test, the name test, the lookup and the decoding. With several
// jobs this runs on a worker thread. It reads its element, the template and
// the input directory's descriptor, which nothing changes while the jobs
// run; the lookup (openat beneath the directory) and the loading (a
// GdkPixbufLoader of its own, the memory claims) are safe on any thread.
LoadedElement load_element(const Template *templ, const ElementDirectory &directory,
                           const Element *element) {
  LoadedElement loaded;
  if (element_out_of_bounds(templ, element)) return loaded;
  if (element_name_leaves_directory(element->name.c_str())) {
    loaded.file = ElementFile::kLeavesDirectory;
    return loaded;
  }
  // Read only beneath the input directory, and only from a regular file.
  UniqueFd file = open_element_file(directory, element->name.c_str());
  if (!file && (errno == ENOENT || errno == ENOTDIR)) {
    loaded.file = ElementFile::kMissing;
    return loaded;
  }
  loaded.image.reset(file ? load_image_fd(file.get()) : nullptr);
  loaded.file = loaded.image ? ElementFile::kLoaded : ElementFile::kUnreadable;
  return loaded;
}

// The element's messages and its paste onto the canvas, always on the main
// thread and in template order, so that later elements cover earlier ones:
// g_print, g_printerr, and gdk_pixbuf_copy_area, gdk_pixbuf_new_subpixbuf and
// gdk_pixbuf_fill on the canvas, which only this thread touches.
void paste_element(GdkPixbuf *canvas, const Element *element, const LoadedElement &loaded) {
  const std::string name = printable_name(element->name);
  switch (loaded.file) {
    case ElementFile::kOutOfBounds:
      warn_element_out_of_bounds(element);
      return;
    case ElementFile::kLeavesDirectory:
      warn_element_leaves_directory(element, "input");
      return;
    case ElementFile::kUnreadable:
      g_printerr("WARNING: Failed to load element image '%s', ignoring!\n", name.c_str());
      return;
    case ElementFile::kLoaded:
      // A piece smaller than its element, or an element reaching outside the
      // canvas, is not pasted; the element still counts as processed.
      paste_image(canvas, loaded.image.get(), element->x, element->y, element->width,
                  element->height);
      break;
    case ElementFile::kMissing:
      g_printerr("WARNING: Element file name '%s' not found, using PINK!\n", name.c_str());
      // No placeholder can be made for an empty rectangle.
      if (element->width <= 0 || element->height <= 0) return;
      fill_rect(canvas, element->x, element->y, element->width, element->height,
                kMissingPieceFill);
      break;
  }
  g_print("Processed %s\n", name.c_str());
}

}  // namespace

GdkPixbuf *create_regenerated_pixbuf(const Template *templ, const char *inputdir, unsigned jobs) {
  GdkPixbuf *canvas = new_canvas(templ);
  const ElementDirectory directory = open_element_directory(inputdir);
  const std::vector<Element *> &elements = templ->elements;

  // A decoded piece waits for its paste, so no more pieces are held than
  // there are jobs.
  run_pieces_in_order<LoadedElement>(
      elements.size(), jobs, jobs,
      [&](std::size_t i) { return load_element(templ, directory, elements[i]); },
      [&](std::size_t i, LoadedElement &loaded) { paste_element(canvas, elements[i], loaded); });
  return canvas;
}
