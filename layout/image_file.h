// Loading the image files that the layout tools read.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

// The image in the file at `path`, or null when it cannot be loaded. A JPEG
// file that ends before its end-of-image marker counts as one that cannot:
// the image library would fill its missing rows with grey and say nothing.
GdkPixbuf *load_image_file(const char *path);

// The same for the open file `fd`; the caller keeps and closes it.
GdkPixbuf *load_image_fd(int fd);

// True when `data` starts as a JPEG stream but ends before the stream's
// end-of-image marker. Data that is not JPEG is never truncated.
bool jpeg_data_is_truncated(const guint8 *data, std::size_t size);
