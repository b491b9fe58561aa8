// Cutting the layout image into one file per element.
#pragma once

#include "fileio/save.h"
#include "layout/png_encoding.h"
#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// How the pieces are worked on and written.
struct SliceOptions {
  unsigned jobs = 1;  // pieces cut and written at once
  // Whether files that already hold their piece are written again.
  SaveMode mode = SaveMode::write_always;
  PngEncoding png;  // how PNG pieces are encoded; JPEG pieces are at quality 99
};

// Writes each in-bounds element of `templ`, cut from `pixbuf`, into
// `outputdir` ("./" when null), printing a "Processed" line for each file
// written and a warning for each element that could not be. Returns false
// when some piece could not be written. With several jobs that many pieces
// are cut and written at once; files, messages and their order are those of
// a one-job run.
bool process(const Template *templ, GdkPixbuf *pixbuf, const char *outputdir,
             const SliceOptions &options = SliceOptions());

enum class SliceResult { all_written, some_not_written, image_not_loaded };

// Loads the layout image from `image_path` (image_file.h) and writes its
// pieces as process does. With several jobs the jobs start on each piece as
// soon as the rows it covers are decoded, while the rest of the image is
// still being decoded, but no piece is put in place, nor its line printed,
// before the image is known whole: an image that turns out bad leaves every
// file as it was, as with one job. image_not_loaded when it cannot be
// loaded.
SliceResult slice_layout_image(const Template *templ, const char *image_path, const char *outputdir,
                               const SliceOptions &options);

// True when a piece path names a JPEG file (".jpg" or ".jpeg", exact case).
bool piece_path_is_jpeg(const char *path);
