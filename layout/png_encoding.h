// How a layout tool writes PNG, from its command line: without --jobs by
// the image library's saver, with --jobs by the banded writer on the jobs
// (png_bands.h), at the zlib level of --compression=LEVEL. Without
// --compression the saver gets no options at all, so that such a run writes
// the bytes that it always did.
#pragma once

#include "imageio/encoded_image.h"
#include "layout/frontend.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

struct PngEncoding {
  unsigned band_jobs = 0;  // 0: the image library's saver
  int level = -1;          // -1: not given (zlib's 6)
};

PngEncoding png_encoding(const ToolArguments &arguments);

// The level for the banded writer: the one given, or 6.
int banded_level(const PngEncoding &encoding);

// The image library's saver options for the encoding: "compression" and the
// level, or none (null) when no level was given.
char **png_saver_keys(const PngEncoding &encoding);
char **png_saver_values(const PngEncoding &encoding);

// `pixbuf` to be saved as PNG as `encoding` says.
ImageToSave png_to_save(GdkPixbuf *pixbuf, const PngEncoding &encoding);
