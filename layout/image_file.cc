#include "layout/image_file.h"

#include "layout/image_scan.h"
#include "layout/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t kReadSize = 65536;

// One image on its way from the file through the image library's loader.
struct Load {
  Load(ImageFormat format, const RowsDecoded *rows_decoded)
      : scan(format), rows_decoded(rows_decoded) {}
  ~Load() { release_memory(claimed); }
  Load(const Load &) = delete;
  Load &operator=(const Load &) = delete;

  ImageScan scan;
  const RowsDecoded *rows_decoded;  // told of final rows, when given
  bool refused = false;             // too large for the bound or for the memory
  bool short_of_memory = false;     // refused for the memory
  std::uint64_t claimed = 0;        // for the decoding, until the load ends
  int rows_done = 0;                // rows from the top that the loader has written
};

// The loader has read the header and is about to allocate the image.
void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
  Load *load = static_cast<Load *>(data);
  const std::uint64_t bytes = image_decoding_bytes(load->scan, width, height);
  if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kMaxImagePixels ||
      !claim_memory(bytes)) {
    load->refused = true;
    load->short_of_memory =
        width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) <= kMaxImagePixels;
    // Asked for a size of 0, the loaders stop before allocating anything.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  load->claimed = bytes;
}

void on_area_updated(GdkPixbufLoader *loader, int, int y, int, int height, gpointer data) {
  Load *load = static_cast<Load *>(data);
  load->rows_done = std::max(load->rows_done, y + height);
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader);
  if (load->rows_decoded && image_rows_final_as_decoded(load->scan) && image != nullptr)
    (*load->rows_decoded)(image, std::min(load->rows_done, gdk_pixbuf_get_height(image)));
}

// Up to kReadSize bytes from `offset`: their count, 0 at the end, -1 on an error.
ssize_t read_at(int fd, guint8 *buffer, off_t offset) {
  while (true) {
    const ssize_t count = pread(fd, buffer, kReadSize, offset);
    if (count >= 0 || errno != EINTR) return count;
  }
}

}  // namespace

GdkPixbuf *load_image_fd(int fd, const RowsDecoded *rows_decoded) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  std::vector<guint8> buffer(kReadSize);
  off_t offset = 0;
  ssize_t count = read_at(fd, buffer.data(), offset);
  if (count <= 0) return nullptr;
  // Only the loader of the format that the content names ever runs.
  const ImageFormat format = image_format(buffer.data(), count);
  if (format == ImageFormat::none) return nullptr;
  GdkPixbufLoader *loader =
      gdk_pixbuf_loader_new_with_type(format == ImageFormat::png ? "png" : "jpeg", nullptr);
  if (loader == nullptr) return nullptr;

  Load load(format, rows_decoded);
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &load);
  g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), &load);
  bool read = true;
  while (read && count > 0) {
    // The scan sees each piece of data first, so that it knows the header
    // when the loader asks for the size.
    read = scan_image_data(load.scan, buffer.data(), count) &&
           gdk_pixbuf_loader_write(loader, buffer.data(), count, nullptr) && !load.refused;
    // What follows the image's end is not read.
    if (!read || image_scan_complete(load.scan)) break;
    offset += count;
    count = read_at(fd, buffer.data(), offset);
    read = count >= 0;
  }
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader);
  if (read && closed && image != nullptr && image_scan_complete(load.scan) &&
      load.rows_done >= gdk_pixbuf_get_height(image))
    g_object_ref(image);
  else
    image = nullptr;
  g_object_unref(loader);
  if (image == nullptr && load.short_of_memory) errno = ENOMEM;
  return image;
}

GdkPixbuf *load_image_file(const char *path, const RowsDecoded *rows_decoded) {
  // Not blocking on a FIFO, which is refused as it is not a regular file.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  GdkPixbuf *image = load_image_fd(fd, rows_decoded);
  const int error = errno;
  close(fd);
  errno = error;
  return image;
}
