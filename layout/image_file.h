// Loading the image files that the layout tools read: PNG and JPEG only, told
// apart by their first bytes whatever the file's name, of at most
// kMaxImagePixels, and only when their decoding fits the memory that the
// process may use.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>

// The most pixels an image may have: 2^28, as in 16384 × 16384 (1 GiB of
// RGBA pixels). The size is read from the file's header before any pixel is
// decoded.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// Called on the loading thread as the decoder finishes rows for good: the
// image being decoded, of which `rows` from the top are final (the rest is
// not yet written). Only for images whose rows are final as they are
// decoded (image_rows_final_as_decoded); others are only told of whole, by
// the loader's result.
using RowsDecoded = std::function<void(GdkPixbuf *image, int rows)>;

// The image in the open file `fd` (the caller keeps and closes it), or null
// when it can't be loaded: not a regular file, not PNG or JPEG data, larger
// than kMaxImagePixels or than the memory the process may use (then with
// errno ENOMEM), damaged, or cut short (the image library's loaders would
// leave the missing rows unwritten and say nothing). Reads the whole file
// from its start, whatever the file offset; the offset is left as it was.
// `rows_decoded`, when given, hears of the rows as they are done.
GdkPixbuf *load_image_fd(int fd, const RowsDecoded *rows_decoded = nullptr);

// Opens `path` and calls load_image_fd.
GdkPixbuf *load_image_file(const char *path, const RowsDecoded *rows_decoded = nullptr);
