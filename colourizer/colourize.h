// The Perl colour substitution table of a layout image.
#pragma once

#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// Prints one "$substitutions{qw{@name@}} = "#rrggbb";" line per colour of
// `templ` that lies inside the template and the image, and a warning for
// each one that does not or whose name cannot stand in the table.
void process(const Template *templ, GdkPixbuf *pixbuf);

// "#rrggbb" of the pixel at the colour's point, owned by the caller (g_free);
// null when a precondition fails. The point must lie inside the image.
gchar *get_color(const Color *color, GdkPixbuf *pixbuf);

// A name is printed inside qw{@...@}, as the bytes that the template holds:
// white space would split it there, and a brace or backslash would end or
// escape it, letting the name write Perl. Only valid UTF-8 without control
// characters is printed, so a table never carries bytes that a terminal
// acts on or that Perl and an editor would read as different text.
bool colour_name_is_safe(const char *name);
