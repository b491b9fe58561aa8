// Cutting the layout image into one file per element.
#pragma once

#include "fileio/save.h"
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

enum class SliceResult { all_written, some_not_written, image_not_loaded };

// Loads the layout image from `image_path` (image_file.h) and writes its
// pieces as process does. With `jobs` above 1 the jobs start on each piece
// as soon as the rows it covers are decoded, while the rest of the image is
// still being decoded; its messages still wait until the image is whole, so
// that an image that turns out bad prints no piece's line (the pieces
// written by then stay, each file whole). image_not_loaded when it cannot
// be loaded. `mode` as for process.
SliceResult slice_layout_image(const Template *templ, const char *image_path, const char *outputdir,
                               unsigned jobs, SaveMode mode = SaveMode::write_always);

// True when a piece path names a JPEG file (".jpg" or ".jpeg", exact case).
bool piece_path_is_jpeg(const char *path);
