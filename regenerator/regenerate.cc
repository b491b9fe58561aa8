#include "regenerator/regenerate.h"

#include "base/jobs.h"
#include "base/memory.h"
#include "fileio/element_path.h"
#include "imageio/glib_ptr.h"
#include "imageio/image_file.h"
#include "layout/canvas.h"
#include "layout/element_jobs.h"
#include "layout/messages.h"
#include "layout/rect.h"

#include <cerrno>

namespace {

// Decoded pixels that may wait for their paste, per job, beside one piece
// of any size per job: 1 MiB of RGBA.
constexpr std::uint64_t kHeldPixelsPerJob = std::uint64_t{1} << 18;

// What was found for one element.
enum class ElementFile {
  out_of_bounds,
  leaves_directory,
  link_leads_out,
  missing,
  unreadable,
  loaded
};

struct LoadedElement {
  ElementFile file = ElementFile::out_of_bounds;
  PixbufPtr image;  // when loaded
  int error = 0;    // errno of an unreadable file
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
    loaded.file = ElementFile::leaves_directory;
    return loaded;
  }
  // Read only beneath the input directory, and only from a regular file.
  // No entry there, as a test for existence would find: nothing of the name,
  // or a symlink that leads nowhere or round in a loop.
  UniqueFd file = open_element_file(directory, element->name.c_str());
  if (!file && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
    loaded.file = ElementFile::missing;
    return loaded;
  }
  if (!file && errno == EXDEV) {
    loaded.file = ElementFile::link_leads_out;
    return loaded;
  }
  if (file) errno = 0;
  loaded.image.reset(file ? load_image_fd(file.get()) : nullptr);
  loaded.file = loaded.image ? ElementFile::loaded : ElementFile::unreadable;
  if (!loaded.image) loaded.error = errno;
  return loaded;
}

// The element's messages and its paste onto the canvas, always on the main
// thread and in template order, so that later elements cover earlier ones:
// g_print, g_printerr, and gdk_pixbuf_copy_area, gdk_pixbuf_new_subpixbuf and
// gdk_pixbuf_fill on the canvas, which only this thread touches.
void paste_element(GdkPixbuf *canvas, const Element *element, const LoadedElement &loaded,
                   std::uint64_t largest) {
  switch (loaded.file) {
    case ElementFile::out_of_bounds:
      warn_element_out_of_bounds(element);
      return;
    case ElementFile::leaves_directory:
      warn_element_leaves_directory(element, "input");
      return;
    case ElementFile::link_leads_out:
      warn_element_link_leads_out(element, "input");
      return;
    case ElementFile::unreadable:
      warning("Failed to load element image '%s', ignoring!\n", element->name);
      return;
    case ElementFile::loaded:
      // A piece smaller than its element, or an element reaching outside the
      // canvas, is not pasted; the element still counts as processed.
      paste_image(canvas, loaded.image.get(), element->x, element->y, element->width,
                  element->height);
      break;
    case ElementFile::missing:
      warning("Element file name '%s' not found, using PINK!\n", element->name);
      // No placeholder could be made for an empty rectangle, nor for one too
      // large for memory.
      if (!rgba_image_can_be_made(element->width, element->height, largest)) return;
      fill_rect(canvas, element->x, element->y, element->width, element->height, kMissingPieceFill);
      break;
  }
  progress("Processed %s\n", element->name);
}

}  // namespace

GdkPixbuf *create_regenerated_pixbuf(const Template *templ, const char *inputdir, unsigned jobs,
                                     const std::function<void()> &canvas_made) {
  GdkPixbuf *canvas = new_canvas(templ);
  if (canvas_made) canvas_made();
  const ElementDirectory directory = open_element_directory(inputdir);
  const std::vector<Element *> &elements = templ->elements;
  const std::uint64_t largest = largest_allocation();

  // A decoded piece waits for its paste: the pieces held at once are one
  // per job, or small ones of kHeldPixelsPerJob a job together.
  run_pieces_in_order<LoadedElement>(
      elements.size(), element_jobs_plan(elements, jobs, std::uint64_t(jobs) * kHeldPixelsPerJob),
      [&](std::size_t i) { return load_element(templ, directory, elements[i]); },
      [&](std::size_t i, LoadedElement &loaded) {
        paste_element(canvas, elements[i], loaded, largest);
      },
      [](const LoadedElement &loaded) {
        return loaded.file == ElementFile::unreadable && short_of_resources(loaded.error);
      },
      true);
  return canvas;
}
