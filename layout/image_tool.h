// The steps that the layout tools' drivers share: loading the layout image,
// and the whole driver of the tools that draw one template-sized image and
// save it as PNG (the outliner and the regenerator).
#pragma once

#include "fileio/glib_ptr.h"
#include "fileio/save.h"
#include "layout/frontend.h"
#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// How the tool's files are saved: with --compare, files that already hold
// their image are left as they are.
SaveMode save_mode(const ToolArguments &arguments);

// Prints "ERROR: Failed to load image file!".
void report_layout_image_not_loaded();

// The layout image named by the second argument; null, after printing
// that error, when it cannot be loaded.
PixbufPtr load_layout_image(const ToolArguments &arguments);

// Draws a template's image; the caller owns what it returns.
using DrawTemplateImage = GdkPixbuf *(*)(const Template *templ, const ToolArguments &arguments);

// Reads the template, prints its summary, draws the image with `draw`,
// saves it as PNG to the second argument (with the banded writer on that
// many threads when --jobs was given) and releases everything. Returns the
// exit status.
int write_template_image(const ToolArguments &arguments, DrawTemplateImage draw);
