// Loading the image files that the layout tools read.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

// The image in the open file `fd` (the caller keeps and closes it), or null
// when it can't be loaded. Only regular files holding PNG or JPEG data, told
// apart by their first bytes, are read. A JPEG file that ends before its
// end-of-image marker counts as one that can't be loaded: the image library
// would leave its missing rows unfilled and say nothing.
GdkPixbuf *load_image_fd(int fd);

// Opens `path` and calls load_image_fd.
GdkPixbuf *load_image_file(const char *path);

// True when `data` starts as a JPEG stream but ends before the stream's
// end-of-image marker. Data that is not JPEG is never truncated.
bool jpeg_data_is_truncated(const guint8 *data, std::size_t size);

// True when `data` starts as a PNG file but ends before its end chunk.
bool png_data_is_truncated(const guint8 *data, std::size_t size);
