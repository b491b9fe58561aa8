// Cutting the layout image into one file per element.
#pragma once

#include "layout/save.h"
#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// Writes each in-bounds element of `templ`, cut from `pixbuf`, into
// `outputdir` ("./" when null), printing a "Processed" line for each file
// written and a warning for each element that could not be. Returns false
// when some piece could not be written. With `jobs` above 1 that many pieces
// are cut and written at once; files, messages and their order are those of
// a one-job run. `mode` tells whether files that already hold their piece
// are written again.
bool process(const Template *templ, GdkPixbuf *pixbuf, const char *outputdir, unsigned jobs = 1,
             SaveMode mode = SaveMode::write_always);

// True when a piece path names a JPEG file (".jpg" or ".jpeg", exact case).
bool piece_path_is_jpeg(const char *path);
