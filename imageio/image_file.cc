#include "imageio/image_file.h"

#include "base/fd_io.h"
#include "base/memory.h"
#include "base/unique_fd.h"
#include "imageio/glib_ptr.h"
#include "imageio/image_container.h"
#include "imageio/image_scan.h"
#include "imageio/jpeg_check.h"
#include "imageio/tiff_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kReadSize = 65536;

// The rows that a loader has written, as ranges of [first, end): loaders
// write from the top down, or from the bottom up (BMP), or all at once.
struct WrittenRows {
  void add(int first, int end) {
    ranges.emplace_back(first, end);
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &range : ranges)
      if (!merged.empty() && range.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, range.second);
      else
        merged.push_back(range);
    ranges = std::move(merged);
  }
  bool all_of(int height) const {
    return ranges.size() == 1 && ranges[0].first <= 0 && ranges[0].second >= height;
  }
  // How many rows from the top are written.
  int from_top() const { return !ranges.empty() && ranges[0].first <= 0 ? ranges[0].second : 0; }

  std::vector<std::pair<int, int>> ranges;  // sorted, apart from each other
};

// One image on its way from the file through the image library's loader.
struct Load {
  Load(ImageFormat format, const RowsDecoded *rows_decoded)
      : scan(format), rows_decoded(rows_decoded) {}
  ~Load() { release_memory(claimed); }
  Load(const Load &) = delete;
  Load &operator=(const Load &) = delete;

  bool claim(std::uint64_t bytes) {
    if (!claim_memory(bytes)) {
      out_of_memory = true;
      return false;
    }
    claimed += bytes;
    return true;
  }

  // Claims what the scan holds for the decoder, as it grows.
  bool claim_held() {
    const std::uint64_t held = image_scan_held_bytes(scan);
    if (held <= held_claimed) return true;
    if (!claim(held - held_claimed)) return false;
    held_claimed = held;
    return true;
  }

  ImageScan scan;
  const RowsDecoded *rows_decoded;  // told of final rows, when given
  bool refused = false;             // too large for the bound, the memory or the work
  bool decoding_claimed = false;    // its memory, once (some loaders tell the size again and again)
  bool out_of_memory = false;       // the memory for it was not there
  std::uint64_t claimed = 0;        // for the decoding, until the load ends
  std::uint64_t held_claimed = 0;   // of it, for the bytes that the scan holds
  WrittenRows rows;
  std::uint64_t rows_updated = 0;  // counted each time the loader tells of one
  int height = 0;                  // of the image, once the loader has made it
};

// The loader has read the header and is about to allocate the image.
void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
  Load *load = static_cast<Load *>(data);
  if (load->refused || width <= 0 || height <= 0 ||
      std::uint64_t(width) * std::uint64_t(height) > kMaxImagePixels ||
      (!load->decoding_claimed && !load->claim(image_decoding_bytes(load->scan, width, height)))) {
    load->refused = true;
    // Asked for a size of 0, the loaders stop before allocating anything.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
  load->decoding_claimed = true;
}

void on_area_prepared(GdkPixbufLoader *loader, gpointer data) {
  static_cast<Load *>(data)->height = gdk_pixbuf_get_height(gdk_pixbuf_loader_get_pixbuf(loader));
}

void on_area_updated(GdkPixbufLoader *loader, int, int y, int, int height, gpointer data) {
  Load *load = static_cast<Load *>(data);
  load->rows.add(y, y + height);
  load->rows_updated += std::uint64_t(std::max(height, 0));
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader);
  if (load->rows_decoded && image_rows_final_as_decoded(load->scan) && image != nullptr)
    (*load->rows_decoded)(image, std::min(load->rows.from_top(), gdk_pixbuf_get_height(image)));
}

// For a format whose size the scan knows before its loader
// (image_scan_size_known_first): the size bounded and the decoding's memory
// claimed then; false when refused.
bool claim_known_size(Load &load) {
  if (load.decoding_claimed || !image_scan_size_known_first(load.scan)) return true;
  load.decoding_claimed = true;
  const ImageSize size = image_scan_size(load.scan);
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (pixels == 0 || pixels > kMaxImagePixels ||
      !load.claim(image_decoding_bytes(load.scan, size.width, size.height)))
    load.refused = true;
  return !load.refused;
}

// Whether the loader has decoded all of the image's rows: every row, and of
// an icon each row twice, its colours and then its mask of transparency.
bool all_rows_decoded(const Load &load) {
  if (load.height <= 0 || !load.rows.all_of(load.height)) return false;
  return load.scan.format != ImageFormat::ico ||
         load.rows_updated >= 2 * std::uint64_t(load.height);
}

// Whether the loader's image is all there, once the data has been read to
// the image's end or to the file's: the scan found its end where it can (a
// JPEG stream of one sequential scan may lack its end marker), every row was
// written, and libjpeg finds no missing data in a JPEG stream.
bool image_whole(const Load &load, int fd) {
  const ImageFormat format = load.scan.format;
  return image_scan_complete_at_end_of_file(load.scan) && all_rows_decoded(load) &&
         (format != ImageFormat::jpeg || jpeg_stream_whole(fd, !image_scan_complete(load.scan)));
}

bool out_of_memory(const GError *error) {
  return error != nullptr && error->domain == GDK_PIXBUF_ERROR &&
         error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
}

GdkPixbuf *refused(int error) {
  errno = error;
  return nullptr;
}

// The image in the open file `fd` as the image library's reader of whole
// files decodes it, of the size that the scan found in its header (claimed
// first, within the bound), or null with the errno value of why in
// `*cause`. Opened afresh by its name in /proc, the file is read from its
// start whatever the descriptor's offset.
PixbufPtr decode_whole_file(int fd, Load &load, int *cause) {
  const ImageSize size = image_scan_size(load.scan);
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (pixels == 0 || pixels > kMaxImagePixels) return nullptr;
  if (!load.claim(image_decoding_bytes(load.scan, size.width, size.height))) {
    *cause = ENOMEM;
    return nullptr;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  g_autoptr(GError) error = nullptr;
  PixbufPtr image(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!image) {
    if (out_of_memory(error)) *cause = ENOMEM;
    return nullptr;
  }
  if (guint32(gdk_pixbuf_get_width(image.get())) != size.width ||
      guint32(gdk_pixbuf_get_height(image.get())) != size.height)
    return nullptr;
  return image;
}

// What the scan handed on of a file decoded at once (image_scan_decoded_at_once),
// or null with the errno value of why in `*cause`.
// - GIF: its first image, decoded from memory by the reader of whole files:
//   the loader, given it in one piece, moves what is left of it for every
//   block of 255 bytes it reads, a time with the square of the image's data
//   (1.5 s for 4 MiB). Where /proc is not mounted, the loader has it all the
//   same.
// - XPM, XBM: all of the file, once it is known to hold the colours and
//   pixels that its header claims; ICNS: all of it, once its large icon is
//   known to be a whole PNG within the bound. Each is given to its loader in
//   one piece (the reader of whole files would guess the format from the
//   text and the name), and as their loaders tell the size only once they
//   have decoded the image, the memory is claimed first.
PixbufPtr decode_at_once(std::string &bytes, Load &load, int *cause) {
  const ImageFormat format = load.scan.format;
  if (format == ImageFormat::gif) {
    const UniqueFd memory(memfd_create("image", MFD_CLOEXEC));
    if (memory && write_all(memory.get(), bytes.data(), bytes.size()) &&
        access(("/proc/self/fd/" + std::to_string(memory.get())).c_str(), R_OK) == 0) {
      std::string().swap(bytes);
      return decode_whole_file(memory.get(), load, cause);
    }
  } else {
    const ImageSize size = image_scan_size(load.scan);
    if (!load.claim(image_decoding_bytes(load.scan, size.width, size.height))) {
      *cause = ENOMEM;
      return nullptr;
    }
    load.decoding_claimed = true;
  }
  const LoaderPtr loader(gdk_pixbuf_loader_new_with_type(image_loader_type(format), nullptr));
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &load);
  g_autoptr(GError) error = nullptr;
  const bool decoded =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(bytes.data()),
                              bytes.size(), &error) &&
      gdk_pixbuf_loader_close(loader.get(), &error) && !load.refused;
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded && image != nullptr) return PixbufPtr(GDK_PIXBUF(g_object_ref(image)));
  if (load.out_of_memory || out_of_memory(error)) *cause = ENOMEM;
  return nullptr;
}

// Hands the file to the loader of the scan's format, starting with the
// `count` bytes of its start that `buffer` holds; the whole image, or null
// with the errno value of why in `*cause`.
PixbufPtr decode(int fd, Load &load, std::vector<guint8> &buffer, ssize_t count, int *cause) {
  const ImageFormat format = load.scan.format;
  *cause = EINVAL;
  const LoaderPtr loader(gdk_pixbuf_loader_new_with_type(image_loader_type(format), nullptr));
  if (!loader) return nullptr;

  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &load);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(on_area_prepared), &load);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &load);
  g_autoptr(GError) error = nullptr;
  std::string decoder, at_once;
  const bool decoded_at_once = image_scan_decoded_at_once(load.scan);
  off_t offset = 0;
  bool read = true;
  while (read && count > 0) {
    // The scan sees each piece of data first, so that it knows the header
    // when the loader asks for the size, and hands on what the loader reads.
    decoder.clear();
    read = scan_image_data(load.scan, buffer.data(), std::size_t(count), &decoder) &&
           load.claim_held() && claim_known_size(load) &&
           (decoder.empty() || decoded_at_once ||
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(decoder.data()),
                                    decoder.size(), &error)) &&
           !load.refused;
    // What follows the image's end is not read: the end that the scan
    // finds, or the last row of a format whose end it can't find.
    if (decoded_at_once) at_once += decoder;
    if (!read ||
        (image_scan_finds_end(format) ? image_scan_complete(load.scan) : all_rows_decoded(load)))
      break;
    offset += count;
    count = read_at(fd, buffer.data(), buffer.size(), offset);
    if (count < 0) {
      *cause = errno;
      return nullptr;
    }
    if (count == 0 && decoded_at_once) image_scan_end_of_file(load.scan, &at_once);
  }
  // The TIFF loader decodes the file only as it is closed: strips that would
  // cost it more than their bytes stop it at the size, before any pixel.
  if (read && format == ImageFormat::tiff && !tiff_strips_bounded(fd)) {
    read = false;
    load.refused = true;
  }
  const bool closed = gdk_pixbuf_loader_close(loader.get(), error == nullptr ? &error : nullptr);
  if (read && decoded_at_once && image_scan_complete(load.scan))
    return decode_at_once(at_once, load, cause);
  if (read && image_scan_needs_whole_file(load.scan) && image_scan_complete(load.scan)) {
    PixbufPtr image = decode_whole_file(fd, load, cause);
    return image && jpeg_stream_whole(fd) ? std::move(image) : nullptr;
  }
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (read && closed && image != nullptr && image_whole(load, fd))
    return PixbufPtr(GDK_PIXBUF(g_object_ref(image)));
  if (load.out_of_memory || out_of_memory(error)) *cause = ENOMEM;
  return nullptr;
}

// The image that an ANI or QTIF file holds, copied into memory as a file of
// its own and loaded as such: an icon, or for QTIF any format but these two.
GdkPixbuf *load_contained_image(int fd, ImageFormat format, const RowsDecoded *rows_decoded) {
  const ContainedImage contained = contained_image(fd, format);
  if (!contained.found) return refused(EINVAL);
  const MemoryClaim claim(contained.size);
  if (!claim) return refused(ENOMEM);
  const UniqueFd memory(memfd_create("contained image", MFD_CLOEXEC));
  if (!memory) return nullptr;
  std::vector<guint8> buffer(kReadSize);
  for (std::uint64_t done = 0; done < contained.size;) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(kReadSize, contained.size - done));
    const ssize_t count = read_at(fd, buffer.data(), want, off_t(contained.offset + done));
    if (count <= 0) return count < 0 ? nullptr : refused(EINVAL);
    if (!write_all(memory.get(), reinterpret_cast<const char *>(buffer.data()), std::size_t(count)))
      return nullptr;
    done += std::uint64_t(count);
  }
  const ImageFormat inner =
      image_format(buffer.data(), std::size_t(read_at(memory.get(), buffer.data(), 16, 0)));
  if (inner == ImageFormat::none || inner == ImageFormat::ani || inner == ImageFormat::qtif ||
      (format == ImageFormat::ani && inner != ImageFormat::ico))
    return refused(EINVAL);
  return load_image_fd(memory.get(), rows_decoded);
}

}  // namespace

GdkPixbuf *load_image_fd(int fd, const RowsDecoded *rows_decoded) {
  struct stat info;
  if (fstat(fd, &info) != 0) return nullptr;
  if (!S_ISREG(info.st_mode)) return refused(EINVAL);
  std::vector<guint8> buffer(kReadSize);
  const ssize_t count = read_at(fd, buffer.data(), buffer.size(), 0);
  if (count < 0) return nullptr;
  // Only the loader of the format that the content names ever runs.
  const ImageFormat format = image_format(buffer.data(), std::size_t(count));
  if (format == ImageFormat::none) return refused(EINVAL);
  if (format == ImageFormat::ani || format == ImageFormat::qtif)
    return load_contained_image(fd, format, rows_decoded);
  Load load(format, rows_decoded);
  // The TIFF and ICNS loaders hold all of the file until they decode it at
  // the end, the ICO loader all up to the icon it decodes, and the XPM and
  // XBM loaders copy it to a temporary file (in memory where /tmp is).
  if ((format == ImageFormat::tiff || format == ImageFormat::ico || format == ImageFormat::xpm ||
       format == ImageFormat::xbm || format == ImageFormat::icns) &&
      !load.claim(std::uint64_t(info.st_size)))
    return refused(ENOMEM);
  int cause = 0;
  PixbufPtr image = decode(fd, load, buffer, count, &cause);
  return image ? image.release() : refused(cause);
}

GdkPixbuf *load_image_file(const char *path, const RowsDecoded *rows_decoded) {
  // Not blocking on a FIFO, which is refused as it is not a regular file.
  const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return nullptr;
  // The descriptor's owner keeps errno as it closes it.
  return load_image_fd(fd.get(), rows_decoded);
}
