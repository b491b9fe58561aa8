// Loading the image files that the layout tools read: PNG and JPEG only, told
// apart by their first bytes whatever the file's name, of at most
// kMaxImagePixels, and only when their decoding fits the memory that the
// process may use.
#pragma once

#include "layout/image_bound.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

// The image in the open file `fd` (the caller keeps and closes it), or null
// when it can't be loaded: not a regular file, not PNG or JPEG data, larger
// than kMaxImagePixels or than the memory the process may use, damaged, or
// cut short (the image library's loaders would leave the missing rows
// unwritten and say nothing). Reads the whole file from its start, whatever
// the file offset; the offset is left as it was.
GdkPixbuf *load_image_fd(int fd);

// Opens `path` and calls load_image_fd.
GdkPixbuf *load_image_file(const char *path);
