// Loading the image files that the layout tools read, in the formats of the
// image library's own loaders: PNG, JPEG, GIF (its first image), TIFF (its
// first page), BMP, ICO, PNM, XPM, XBM and TGA, and the image that an ANI
// (its first frame) or QTIF file holds; told apart by their first bytes
// whatever the file's name, each decoded by the image library's loader of
// exactly that format, of at most kMaxImagePixels, and only when their
// decoding fits the memory that the process may use.
#pragma once

#include "base/image_bound.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>

// Called on the loading thread as the decoder finishes rows for good: the
// image being decoded, of which `rows` from the top are final (the rest is
// not yet written). Only for images whose rows are final as they are
// decoded (image_rows_final_as_decoded); others are only told of whole, by
// the loader's result.
using RowsDecoded = std::function<void(GdkPixbuf *image, int rows)>;

// The image in the open file `fd` (the caller keeps and closes it), or null
// when it can't be loaded: not a regular file, not data of one of these
// formats, larger than kMaxImagePixels or than the memory the process may
// use, damaged, or cut short (the image library's loaders would leave the
// missing rows unwritten and say nothing). Reads the file from its start,
// whatever the file offset, up to the image's end; the offset is left as it
// was. On null, errno is ENOMEM when the memory was not there, that of the
// failed call when the file could not be read, and EINVAL for data that is
// not an image that loads. `rows_decoded`, when given, hears of the rows as
// they are done.
GdkPixbuf *load_image_fd(int fd, const RowsDecoded *rows_decoded = nullptr);

// Opens `path` and calls load_image_fd.
GdkPixbuf *load_image_file(const char *path, const RowsDecoded *rows_decoded = nullptr);
