// Writing an image file without ever leaving a half-written one behind.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// Saves `pixbuf` to `path` in the format `type` ("png", "jpeg") with the
// given null-terminated option lists (both may be null). The image is written
// to a hidden file beside `path` and renamed over it only when complete, so a
// failed save keeps whatever file was at `path`. Returns whether it succeeded.
bool save_pixbuf(GdkPixbuf *pixbuf, const char *path, const char *type,
                 char **option_keys, char **option_values);
