// Fuzz target: the image loader on any bytes. The scan's verdict on where an
// image ends, and what it hands on to the decoder, must not depend on how its
// bytes are cut into pieces; an image that loads is within the size bound and
// holds exactly what the image library's own whole-file decoder makes of the
// same bytes (of a GIF file, of its first image), which refuses PNG data that
// stops short.
#include "imageio/image_file.h"

#include "base/memory.h"
#include "imageio/image_scan.h"
#include "tests/support/fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int file = -1;
std::string file_path;

// The scan's verdict, what it handed to the decoder, and whether the
// stream is left to the whole-file reader instead.
struct Scanned {
  bool complete;
  std::string decoder;
  bool whole_file;
};

Scanned scan_in_pieces(const uint8_t *data, size_t size, size_t piece) {
  ImageScan scan(image_format(data, size));
  Scanned scanned{false, "", false};
  bool undamaged = true;
  for (size_t at = 0; at < size && undamaged; at += piece)
    undamaged = scan_image_data(scan, data + at, std::min(piece, size - at), &scanned.decoder);
  if (undamaged) image_scan_end_of_file(scan, &scanned.decoder);
  scanned.complete = image_scan_complete_at_end_of_file(scan);
  scanned.whole_file = image_scan_needs_whole_file(scan);
  return scanned;
}

bool same_pixels(GdkPixbuf *a, GdkPixbuf *b) {
  return gdk_pixbuf_get_width(a) == gdk_pixbuf_get_width(b) &&
         gdk_pixbuf_get_height(a) == gdk_pixbuf_get_height(b) &&
         gdk_pixbuf_get_n_channels(a) == gdk_pixbuf_get_n_channels(b) &&
         gdk_pixbuf_get_byte_length(a) == gdk_pixbuf_get_byte_length(b) &&
         memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b),
                gdk_pixbuf_get_byte_length(a)) == 0;
}

// Images of more than a few hundred mebibytes are refused for want of
// memory, however much the machine has: the fuzzer's own limit is lower. The
// rest of the room is taken afresh for each input, as the machine's free
// memory changes.
std::uint64_t room_beyond_the_fuzzers_limit() {
  const std::uint64_t keep = std::uint64_t{256} << 20;
  const std::uint64_t room = memory_room();
  return room > keep ? room - keep : 0;
}

// The image library's loader of `type` given all the bytes at once. A JPEG
// stream is compared with this, not with the whole-file reader: for a
// progressive stream whose scans leave coefficients unknown, the two smooth
// the blocks differently, and so they do a sequential stream without its
// end marker. A stream coded arithmetically is the exception: the tools
// decode it with the whole-file reader.
GdkPixbuf *decode_at_once(const char *type, const uint8_t *data, size_t size) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (loader == nullptr) abort();
  const bool decoded = gdk_pixbuf_loader_write(loader, data, size, nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf *image = decoded && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image != nullptr) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_layout_fuzzing();
  file = memfd_create("image", MFD_CLOEXEC);
  if (file < 0) abort();
  file_path = "/proc/self/fd/" + std::to_string(file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Scanned whole_piece = scan_in_pieces(data, size, size + 1);
  const bool complete = whole_piece.complete;
  for (size_t piece : {size_t{1}, size_t{3}, size > 0 ? size_t{data[0]} % 64 + 1 : size_t{1}}) {
    const Scanned scanned = scan_in_pieces(data, size, piece);
    if (scanned.complete != complete) abort();
    // What the decoder reads of a file that is whole does not depend on
    // the pieces either.
    if (complete && scanned.decoder != whole_piece.decoder) abort();
  }

  if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != ssize_t(size)) abort();
  const MemoryClaim beyond_the_limit(room_beyond_the_fuzzers_limit());
  PixbufPtr image(load_image_fd(file));
  if (!image) return 0;
  if (!complete) abort();
  if (std::uint64_t(gdk_pixbuf_get_width(image.get())) * gdk_pixbuf_get_height(image.get()) >
      kMaxImagePixels)
    abort();
  // Of a GIF file only its first image is read: the library decodes what
  // the scan handed on, that image and the trailer, since its decoder of
  // the later images complains of some of them.
  if (image_format(data, size) == ImageFormat::gif &&
      (ftruncate(file, 0) != 0 ||
       pwrite(file, whole_piece.decoder.data(), whole_piece.decoder.size(), 0) !=
           ssize_t(whole_piece.decoder.size())))
    abort();
  // The reader of whole files picks its loader by patterns that may lie
  // anywhere in the first bytes, so but for PNG, GIF and arithmetic JPEG
  // the comparison is with the loader of the format that the scan named.
  const ImageFormat format = image_format(data, size);
  PixbufPtr whole(format == ImageFormat::png || format == ImageFormat::gif || whole_piece.whole_file
                      ? gdk_pixbuf_new_from_file(file_path.c_str(), nullptr)
                      : decode_at_once(image_loader_type(format), data, size));
  if (image_format(data, size) == ImageFormat::png && !whole) abort();
  if (whole && !same_pixels(image.get(), whole.get())) abort();
  return 0;
}
