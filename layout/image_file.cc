#include "image_file.h"

#include "pixbuf.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr guint8 kMarker = 0xFF;
constexpr guint8 kStartOfImage = 0xD8;
constexpr guint8 kEndOfImage = 0xD9;
constexpr guint8 kStartOfScan = 0xDA;

// Markers that stand alone, without a length and segment after them.
bool marker_has_no_segment(guint8 code) {
  return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

// Compressed data after a scan header runs to the next marker: 0xFF followed
// by a byte that is neither a stuffed zero, a restart marker nor more fill.
bool find_marker_after_scan(const guint8 *data, std::size_t size, std::size_t &pos) {
  for (; pos + 1 < size; pos++) {
    if (data[pos] != kMarker) continue;
    const guint8 next = data[pos + 1];
    if (next != 0x00 && next != kMarker && !(next >= 0xD0 && next <= 0xD7)) return true;
  }
  return false;
}

struct MappedFileUnref {
  void operator()(GMappedFile *file) const { g_mapped_file_unref(file); }
};

// The image library's loader for the data's format, by its first bytes.
const char *loader_type(const guint8 *data, std::size_t size) {
  if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return "png";
  if (size >= 2 && data[0] == kMarker && data[1] == kStartOfImage) return "jpeg";
  return nullptr;
}

GdkPixbuf *load_image_data(const guint8 *data, std::size_t size) {
  const char *type = loader_type(data, size);
  if (type == nullptr) return nullptr;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (loader == nullptr) return nullptr;
  bool loaded = gdk_pixbuf_loader_write(loader, data, size, nullptr);
  loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
  GdkPixbuf *image = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image != nullptr) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

}  // namespace

bool jpeg_data_is_truncated(const guint8 *data, std::size_t size) {
  if (size < 3 || data[0] != kMarker || data[1] != kStartOfImage || data[2] != kMarker) return false;

  std::size_t pos = 2;
  while (true) {
    // Bytes between segments are skipped, as the decoder skips them.
    while (pos < size && data[pos] != kMarker) pos++;
    while (pos < size && data[pos] == kMarker) pos++;
    if (pos >= size) return true;
    const guint8 code = data[pos++];
    if (code == kEndOfImage) return false;
    if (marker_has_no_segment(code)) continue;

    if (pos + 2 > size) return true;
    const std::size_t length = std::size_t{data[pos]} << 8 | data[pos + 1];
    if (length < 2) return false;  // a broken stream, which the decoder refuses itself
    pos += length;
    if (pos > size) return true;
    if (code == kStartOfScan && !find_marker_after_scan(data, size, pos)) return true;
  }
}

bool png_data_is_truncated(const guint8 *data, std::size_t size) {
  if (loader_type(data, size) == nullptr || data[0] != 0x89) return false;
  // Chunks of a 4-byte length, a 4-byte type, the data and a 4-byte checksum,
  // up to and including the end chunk.
  for (std::size_t pos = 8; pos + 8 <= size;) {
    const std::size_t length = std::size_t{data[pos]} << 24 | std::size_t{data[pos + 1]} << 16 |
                               std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    const bool end = memcmp(data + pos + 4, "IEND", 4) == 0;
    pos += 12 + length;
    if (end) return pos > size;
  }
  return true;
}

GdkPixbuf *load_image_fd(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  std::unique_ptr<GMappedFile, MappedFileUnref> file(g_mapped_file_new_from_fd(fd, FALSE, nullptr));
  if (!file) return nullptr;
  const auto *data = reinterpret_cast<const guint8 *>(g_mapped_file_get_contents(file.get()));
  const std::size_t size = g_mapped_file_get_length(file.get());
  if (jpeg_data_is_truncated(data, size) || png_data_is_truncated(data, size)) return nullptr;
  return load_image_data(data, size);
}

GdkPixbuf *load_image_file(const char *path) {
  // Not blocking on a FIFO: only regular files are read.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  GdkPixbuf *image = load_image_fd(fd);
  close(fd);
  return image;
}
