/*
 * Encodes a picture into memory or into a file descriptor. encode_in_memory keeps its result in
 * the ImageToSave, and write_image then sends those bytes instead of encoding again. Without them
 * the output goes straight to the descriptor, through a FileSink for the image library's encoder
 * and directly for the banded PNG writer.
 */
#include "imageio/encoded_image.h"

#include "base/fd_io.h"
#include "imageio/png_bands.h"

#include <cerrno>
#include <string>

namespace {

// The encoder's output on its way to a file descriptor.
struct FileSink {
  int fd;
  std::string buffer;
  int error = 0;
};

constexpr size_t kSinkBuffer = 1 << 16;

bool flush_sink(FileSink *sink) {
  if (!write_all(sink->fd, sink->buffer.data(), sink->buffer.size())) {
    sink->error = errno;
    return false;
  }
  sink->buffer.clear();
  return true;
}

// Collects the encoder's pieces and writes them out once 65536 bytes or more are held. FALSE with
// an error set makes the encoder stop.
gboolean write_to_sink(const gchar *data, gsize count, GError **error, gpointer data_sink) {
  FileSink *sink = static_cast<FileSink *>(data_sink);
  sink->buffer.append(data, count);
  if (sink->buffer.size() < kSinkBuffer || flush_sink(sink)) return TRUE;
  g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(sink->error),
                      g_strerror(sink->error));
  return FALSE;
}

}  // namespace

bool encode_in_memory(ImageToSave *image) {
  if (image->bytes) return true;
  if (image->png_band_jobs > 0) {
    g_autoptr(GString) bytes = g_string_new(nullptr);
    const bool written = write_png_in_bands(
        image->pixbuf, image->png_band_jobs,
        [&bytes](const char *data, size_t size) {
          g_string_append_len(bytes, data, gssize(size));
          return true;
        },
        image->png_band_level);
    if (!written) return false;
    image->size = bytes->len;
    // With FALSE, g_string_free returns the characters for image->bytes to own; stealing the
    // pointer keeps g_autoptr from freeing the string again.
    image->bytes.reset(g_string_free(g_steal_pointer(&bytes), FALSE));
    return true;
  }
  gchar *bytes = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_bufferv(image->pixbuf, &bytes, &size, image->type, image->option_keys,
                                  image->option_values, nullptr))
    return false;
  image->bytes.reset(bytes);
  image->size = size;
  return true;
}

bool write_image(ImageToSave *image, int fd) {
  if (image->bytes) return write_all(fd, image->bytes.get(), image->size);
  if (image->png_band_jobs > 0)
    return write_png_in_bands(
        image->pixbuf, image->png_band_jobs,
        [fd](const char *data, size_t size) { return write_all(fd, data, size); },
        image->png_band_level);
  FileSink sink{fd, {}};
  sink.buffer.reserve(kSinkBuffer);
  g_autoptr(GError) error = nullptr;
  const bool encoded =
      gdk_pixbuf_save_to_callbackv(image->pixbuf, write_to_sink, &sink, image->type,
                                   image->option_keys, image->option_values, &error);
  // The last bytes, too few to fill the buffer, are written only here.
  if (encoded && flush_sink(&sink)) return true;
  // The errno of a failed write was kept in the sink, since later calls may change errno; 0 there
  // means that the encoder refused.
  errno = sink.error ? sink.error : EINVAL;
  return false;
}
