// Fuzz target: the slicer's work on one small image and a template of a few
// elements, all from the fuzzer's bytes. Every piece that is written must
// load back at its element's size; PNG pieces must hold the very pixels of
// the image, with the alpha channel only when the element keeps it.
#include "slicer/slice.h"

#include "layout/rect.h"
#include "layout/template.h"
#include "slicer/alpha.h"
#include "tests/support/fuzz_input.h"

#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Names that reach every way of writing a piece: PNG, both JPEG endings, a
// subdirectory that does not exist, a way out of the directory, and none.
const char *const kNames[] = {"piece.png",    "piece.jpg", "piece.jpeg", "sub/piece.png",
                              "../piece.png", "",          "piece"};

Element *fuzz_element(FuzzInput &input, const char *name, int image_width, int image_height) {
  Element *element = new Element();
  const uint8_t flags = input.byte();
  element->name = name;
  element->alpha = flags & 0x10;
  element->noalpha = flags & 0x20;
  if (flags & 0x40) {  // anywhere at all
    element->x = input.int32();
    element->y = input.int32();
    element->width = input.int32();
    element->height = input.int32();
  } else {  // mostly inside the image
    element->x = input.byte() % (image_width + 2) - 1;
    element->y = input.byte() % (image_height + 2) - 1;
    element->width = input.byte() % (image_width + 2);
    element->height = input.byte() % (image_height + 2);
  }
  return element;
}

void check_piece(const Element *element, GdkPixbuf *layout, const std::string &path) {
  GdkPixbuf *loaded = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (loaded == nullptr) abort();
  PixbufPtr piece(loaded);
  if (gdk_pixbuf_get_width(loaded) != element->width ||
      gdk_pixbuf_get_height(loaded) != element->height)
    abort();
  if (piece_path_is_jpeg(path.c_str())) return;

  PixbufPtr source(
      gdk_pixbuf_new_subpixbuf(layout, element->x, element->y, element->width, element->height));
  const bool source_alpha = gdk_pixbuf_get_has_alpha(layout);
  const bool keeps_alpha = source_alpha && !element->noalpha &&
                           (element->alpha || check_if_pixbuf_needs_alpha(source.get()));
  if (gdk_pixbuf_get_has_alpha(loaded) != keeps_alpha) abort();
  const int from = gdk_pixbuf_get_n_channels(source.get());
  const int to = gdk_pixbuf_get_n_channels(loaded);
  for (int y = 0; y < element->height; y++) {
    const guint8 *a =
        gdk_pixbuf_read_pixels(source.get()) + y * gdk_pixbuf_get_rowstride(source.get());
    const guint8 *b = gdk_pixbuf_read_pixels(loaded) + y * gdk_pixbuf_get_rowstride(loaded);
    for (int x = 0; x < element->width; x++)
      if (memcmp(a + x * from, b + x * to, to) != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_layout_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input{data, size};
  PixbufPtr layout = fuzz_image(input);
  const int image_width = gdk_pixbuf_get_width(layout.get());
  const int image_height = gdk_pixbuf_get_height(layout.get());

  // Each element has a name of its own, so each file tells of one element.
  TemplatePtr templ(new Template());
  templ->width = input.byte() % (image_width + 2);
  templ->height = input.byte() % (image_height + 2);
  const int first_name = input.byte();
  for (int i = input.byte() % 4; i >= 0; i--) {
    const char *name = kNames[(first_name + i) % G_N_ELEMENTS(kNames)];
    templ->elements.push_back(fuzz_element(input, name, image_width, image_height));
  }

  // Pieces go one level down, so that a way out would land in the scratch
  // directory, where it is seen.
  const std::string scratch = fuzz_scratch_directory();
  const std::string directory = scratch + "/out";
  for (const char *name : kNames) g_remove((directory + "/" + name).c_str());
  g_remove((scratch + "/piece.png").c_str());
  g_mkdir(directory.c_str(), 0700);
  process(templ.get(), layout.get(), directory.c_str());

  if (g_file_test((scratch + "/piece.png").c_str(), G_FILE_TEST_EXISTS)) abort();
  for (const Element *element : templ->elements) {
    const std::string path = directory + "/" + element->name;
    const bool written = g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
    const bool plain_name = !element->name.empty() && element->name.find('/') == std::string::npos;
    const bool fits = check_element_bounds(templ.get(), element) &&
                      rect_inside_image(element->x, element->y, element->width, element->height,
                                        image_width, image_height);
    if (written != (plain_name && fits)) abort();
    if (written) check_piece(element, layout.get(), path);
  }
  return 0;
}
