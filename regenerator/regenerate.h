// Putting a layout image back together from its element files.
#pragma once

#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>

// Opaque magenta, in place of an element file that does not exist.
constexpr guint32 kMissingPieceFill = 0xFF00FFFF;

// Pastes each in-bounds element's file from `inputdir` ("./" when null) onto
// a new template-sized canvas, printing a "Processed" line per pasted element
// and a warning per element out of bounds, missing or unreadable. Ends the
// program when the canvas cannot be allocated. With `jobs` above 1 that many
// element files are decoded at once; they are still pasted, and their
// messages printed, in template order. `canvas_made`, when given, is called
// once the canvas is allocated, before any element file is read.
GdkPixbuf *create_regenerated_pixbuf(const Template *templ, const char *inputdir, unsigned jobs = 1,
                                     const std::function<void()> &canvas_made = nullptr);
