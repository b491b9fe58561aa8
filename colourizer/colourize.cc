#include "colourizer/colourize.h"

#include "layout/check.h"
#include "layout/messages.h"
#include "layout/printable.h"
#include "layout/rect.h"

#include <glib.h>

gchar *get_color(const Color *color, GdkPixbuf *pixbuf) {
  LAYOUT_RETURN_VAL_IF_FAIL(color != NULL, nullptr);
  LAYOUT_RETURN_VAL_IF_FAIL(pixbuf != NULL, nullptr);
  const gsize rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const gsize channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guint8 *pixel = gdk_pixbuf_read_pixels(pixbuf) + color->y * rowstride + color->x * channels;
  return g_strdup_printf("#%.2x%.2x%.2x", pixel[0], pixel[1], pixel[2]);
}

bool colour_name_is_safe(const char *name) {
  // Control characters (the vertical tab among them, which Perl counts as
  // white space) and bytes that are not UTF-8 are refused with the rest.
  if (!name_is_plain_text(name)) return false;
  for (const char *c = name; *c; c++)
    if (*c == ' ' || *c == '{' || *c == '}' || *c == '\\') return false;
  return true;
}

void process(const Template *templ, GdkPixbuf *pixbuf) {
  LAYOUT_RETURN_IF_FAIL(templ != NULL);
  LAYOUT_RETURN_IF_FAIL(pixbuf != NULL);
  const int image_width = gdk_pixbuf_get_width(pixbuf);
  const int image_height = gdk_pixbuf_get_height(pixbuf);

  for (const Color *color : templ->colors) {
    const char *name = color->name.c_str();
    // A point inside the template but outside a smaller image is never read.
    if (!point_in_bounds(color->x, color->y, templ->width, templ->height) ||
        !point_in_bounds(color->x, color->y, image_width, image_height)) {
      warning("Color '%s' is out of bounds!\n", color->name);
      continue;
    }
    if (!colour_name_is_safe(name)) {
      warning("Color name '%s' is not safe in the substitution table, skipping!\n", color->name);
      continue;
    }
    g_autofree gchar *value = get_color(color, pixbuf);
    if (!value) continue;
    g_print("$substitutions{qw{@%s@}} = \"%s\";\n", name, value);
  }
}
