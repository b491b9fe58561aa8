// The image files named on a layout tool's command line: the layout image
// that the slicer and the colourizer read, and the image that the outliner
// and the regenerator write.
#pragma once

#include "fileio/earlier_image.h"
#include "fileio/save.h"
#include "imageio/glib_ptr.h"
#include "layout/frontend.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// How the tool's files are saved: with --compare, files that already hold
// their image are left as they are.
SaveMode save_mode(const ToolArguments &arguments);

// Prints "ERROR: Failed to load image file!".
void report_layout_image_not_loaded();

// The layout image named by the second argument; null, after printing
// that error, when it cannot be loaded.
PixbufPtr load_layout_image(const ToolArguments &arguments);

// Saves `image` as PNG, whatever the name says, to the second argument: by
// the banded writer on that many threads when --jobs was given, as
// save_mode says. Prints "Saving a '<path>' image, this might take a
// while..." after an empty line first, and "ERROR: Failed to save image
// file!" when the save fails; returns whether it saved. `earlier`, when
// given, is the file as decode_output_ahead found it.
bool save_template_image(GdkPixbuf *image, const ToolArguments &arguments,
                         EarlierImage *earlier = nullptr);

// With --compare and --jobs, starts decoding the output image as it is now,
// where the new one is a width × height canvas, on a thread of its own
// (earlier_image.h).
void decode_output_ahead(const ToolArguments &arguments, int width, int height,
                         EarlierImage *earlier);
