// Fuzz target: the colourizer's work on one small image and a few colours
// with names and points from the fuzzer's bytes. What it prints must be
// whole table entries, in colour order, each for a point inside both the
// template and the image, with the pixel under it and a name that cannot
// end or escape the qw{} it stands in and that is text a terminal shows as
// it is; a plain name inside is never left out.
#include "colourizer/colourize.h"

#include "layout/rect.h"
#include "layout/template.h"
#include "tests/support/fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string printed;

void keep_printed(const gchar *text) { printed += text; }

bool plain_name(const std::string &name) {
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

bool name_stays_in_qw(const std::string &name) {
  return name.find_first_of(" \t\n\v\f\r{}\\") == std::string::npos;
}

// Valid UTF-8 without a character of Unicode's control category.
bool name_is_shown_text(const std::string &name) {
  if (!g_utf8_validate(name.data(), name.size(), nullptr)) return false;
  for (const char *p = name.c_str(); *p; p = g_utf8_next_char(p))
    if (g_unichar_iscntrl(g_utf8_get_char(p))) return false;
  return true;
}

std::string entry(const Color *color, GdkPixbuf *image) {
  const guint8 *pixel = gdk_pixbuf_read_pixels(image) + color->y * gdk_pixbuf_get_rowstride(image) +
                        color->x * gdk_pixbuf_get_n_channels(image);
  char value[8];
  g_snprintf(value, sizeof value, "#%02x%02x%02x", pixel[0], pixel[1], pixel[2]);
  return "$substitutions{qw{@" + color->name + "@}} = \"" + value + "\";\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_layout_fuzzing(keep_printed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input{data, size};
  PixbufPtr image = fuzz_image(input);
  const int image_width = gdk_pixbuf_get_width(image.get());
  const int image_height = gdk_pixbuf_get_height(image.get());

  TemplatePtr templ(new Template());
  templ->width = input.int32();
  templ->height = input.int32();
  for (int i = input.byte() % 4; i >= 0; i--) {
    Color *color = new Color();
    const bool anywhere = input.byte() & 1;
    color->x = anywhere ? input.int32() : input.byte() % (image_width + 2) - 1;
    color->y = anywhere ? input.int32() : input.byte() % (image_height + 2) - 1;
    color->name = input.text(16);
    templ->colors.push_back(color);
  }

  printed.clear();
  process(templ.get(), image.get());

  size_t at = 0;
  for (const Color *color : templ->colors) {
    const bool inside = point_in_bounds(color->x, color->y, templ->width, templ->height) &&
                        point_in_bounds(color->x, color->y, image_width, image_height);
    if (!inside) continue;
    const std::string line = entry(color, image.get());
    const bool printed_here = printed.compare(at, line.size(), line) == 0;
    if (printed_here && !(name_stays_in_qw(color->name) && name_is_shown_text(color->name)))
      abort();
    if (!printed_here && plain_name(color->name)) abort();
    if (printed_here) at += line.size();
  }
  if (at != printed.size()) abort();
  return 0;
}
