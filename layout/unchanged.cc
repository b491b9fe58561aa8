/*
 * Tells whether an open file already holds an image that is about to be saved. A PNG is first
 * checked chunk by chunk and then decoded and compared by pixels, because equal pixels can be
 * compressed to different bytes. Other types are encoded in memory and compared byte for byte. A
 * failed read, decoding or encoding gives false, the same answer as a difference.
 */
#include "layout/unchanged.h"

#include "layout/image_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr size_t kChunkFrame = 12;  // length, type, CRC
constexpr guint8 kRgb = 2;
constexpr guint8 kRgba = 6;

// The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
guint32 read_be32(const guint8 *p) {
  return guint32{p[0]} << 24 | guint32{p[1]} << 16 | guint32{p[2]} << 8 | p[3];
}

// Fills the string with exactly `size` bytes. pread may return fewer than asked, hence the loop,
// and it leaves the descriptor's own position alone.
bool read_file(int fd, off_t size, std::string *contents) {
  contents->resize(size);
  size_t done = 0;
  while (done < contents->size()) {
    const ssize_t got = pread(fd, &(*contents)[done], contents->size() - done, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file got shorter
    done += got;
  }
  return true;
}

bool same_pixels(GdkPixbuf *a, GdkPixbuf *b) {
  const int width = gdk_pixbuf_get_width(a);
  const int height = gdk_pixbuf_get_height(a);
  const int channels = gdk_pixbuf_get_n_channels(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      channels != gdk_pixbuf_get_n_channels(b) ||
      gdk_pixbuf_get_has_alpha(a) != gdk_pixbuf_get_has_alpha(b) ||
      gdk_pixbuf_get_bits_per_sample(a) != 8 || gdk_pixbuf_get_bits_per_sample(b) != 8)
    return false;
  const guint8 *row_a = gdk_pixbuf_read_pixels(a);
  const guint8 *row_b = gdk_pixbuf_read_pixels(b);
  // Only the pixel bytes of a row are compared. The rowstride can be larger, and the padding bytes
  // carry no meaning.
  const size_t row_bytes = size_t(width) * channels;
  for (int y = 0; y < height; y++) {
    if (memcmp(row_a, row_b, row_bytes) != 0) return false;
    row_a += gdk_pixbuf_get_rowstride(a);
    row_b += gdk_pixbuf_get_rowstride(b);
  }
  return true;
}

PixbufPtr decode_png(const std::string &contents) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  const bool decoded =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(contents.data()),
                              contents.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  PixbufPtr image;
  // The loader owns its pixbuf, so a reference is taken before the loader is released.
  if (decoded && gdk_pixbuf_loader_get_pixbuf(loader))
    image.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
  else if (!decoded)
    gdk_pixbuf_loader_close(loader, nullptr);  // a loader must be closed, even after an error
  g_object_unref(loader);
  return image;
}

// The file's signature, header and chunk list, as file_holds_image asks.
bool png_layout_matches(const guint8 *data, size_t size, int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  if (image_format(data, size) != ImageFormat::png) return false;
  size_t pos = sizeof kPngSignature;
  bool first = true;
  while (size - pos >= kChunkFrame) {
    const guint32 length = read_be32(data + pos);
    const guint8 *type = data + pos + 4;
    const guint8 *body = data + pos + 8;
    // Compared with the bytes left over, not added to pos first, so a length near 4294967295
    // cannot wrap a 32-bit sum. It also keeps pos from passing size.
    if (length > size - pos - kChunkFrame) return false;
    pos += kChunkFrame + length;
    // Refuses both a first chunk that is not IHDR and a second IHDR later on.
    if (first != (memcmp(type, "IHDR", 4) == 0)) return false;
    if (first) {
      // Width, height, bit depth, colour type, compression, filter, interlace.
      if (length != 13 || read_be32(body) != guint32(width) ||
          read_be32(body + 4) != guint32(height) || body[8] != 8 ||
          body[9] != (alpha ? kRgba : kRgb) || body[10] != 0 || body[11] != 0 || body[12] > 1)
        return false;
      first = false;
    } else if (memcmp(type, "sBIT", 4) == 0) {
      // sBIT has one byte per channel, and each must say that all 8 bits count.
      if (length != guint32(channels)) return false;
      for (int i = 0; i < channels; i++)
        if (body[i] != 8) return false;
    } else if (memcmp(type, "IEND", 4) == 0) {
      // The one way to succeed: an empty IEND that closes the data exactly.
      return length == 0 && pos == size;
    } else if (memcmp(type, "IDAT", 4) != 0) {
      // Any other chunk, such as tEXt or gAMA, makes the file count as different even when the
      // pixels agree.
      return false;
    }
  }
  return false;
}

bool png_holds(int fd, off_t size, GdkPixbuf *pixbuf) {
  std::string contents;
  if (!read_file(fd, size, &contents)) return false;
  if (!png_layout_matches(reinterpret_cast<const guint8 *>(contents.data()), contents.size(),
                          gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                          gdk_pixbuf_get_has_alpha(pixbuf)))
    return false;
  PixbufPtr decoded = decode_png(contents);
  return decoded && same_pixels(pixbuf, decoded.get());
}

bool bytes_hold(int fd, off_t size, ImageToSave *image) {
  // A different size settles the matter before the file is read.
  if (!encode_in_memory(image) || static_cast<off_t>(image->size) != size) return false;
  std::string contents;
  return read_file(fd, size, &contents) && memcmp(contents.data(), image->bytes.get(), size) == 0;
}

}  // namespace

bool file_holds_image(int fd, off_t size, ImageToSave *image) {
  if (strcmp(image->type, "png") == 0) return png_holds(fd, size, image->pixbuf);
  return bytes_hold(fd, size, image);
}
