#include "fileio/unchanged.h"

#include "base/fd_io.h"
#include "imageio/image_file.h"
#include "imageio/image_scan.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
constexpr std::size_t kIhdrLength = 13;
constexpr guint8 kRgb = 2;
constexpr guint8 kRgba = 6;
constexpr std::size_t kReadSize = 65536;

}  // namespace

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
  const size_t row_bytes = size_t(width) * channels;
  for (int y = 0; y < height; y++) {
    if (memcmp(row_a, row_b, row_bytes) != 0) return false;
    row_a += gdk_pixbuf_get_rowstride(a);
    row_b += gdk_pixbuf_get_rowstride(b);
  }
  return true;
}

std::uint64_t largest_png_file(std::uint64_t width, std::uint64_t height, int channels) {
  // Each row is a filter byte and its samples; deflate at any setting adds
  // less than an eighth and a sixty-fourth, and a few bytes of its own.
  const std::uint64_t rows = height * (1 + width * std::uint64_t(channels));
  const std::uint64_t deflated = rows + rows / 8 + rows / 64 + 64;
  // Signature, IHDR, sBIT and IEND, and IDAT chunks of 256 bytes or more.
  return sizeof kPngSignature + kChunkFrame + kIhdrLength + kChunkFrame + channels + kChunkFrame +
         deflated + kChunkFrame * (deflated / 256 + 1);
}

namespace {

// Whether the CRC that ends a chunk is that of its type and body, `typed`
// (the 4 bytes of its type and then `length` of its body).
bool chunk_checks(const guint8 *typed, std::size_t length, const guint8 *crc) {
  return crc32(crc32(0, nullptr, 0), typed, uInt(4 + length)) == read_be32(crc);
}

// True when the PNG file open at `fd`, `size` bytes long, has the signature,
// a header of width × height, 8 bits a sample, RGB or RGBA by `alpha`, and
// then only sBIT of 8 bits, IDAT and at its very end IEND, each chunk's CRC
// right. Reads the header, each chunk's frame and the small chunks' bodies,
// never the image data: the decoder checks the IDAT chunks' CRCs itself, and
// counts one that is wrong as a broken file.
bool png_layout_matches(int fd, off_t size, int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  guint8 head[sizeof kPngSignature + kChunkFrame + kIhdrLength];
  if (size < off_t(sizeof head) || !read_exactly_at(fd, head, sizeof head, 0) ||
      image_format(head, sizeof head) != ImageFormat::png)
    return false;
  // Width, height, bit depth, colour type, compression, filter, interlace.
  const guint8 *ihdr = head + sizeof kPngSignature;
  const guint8 *body = ihdr + 8;
  if (read_be32(ihdr) != kIhdrLength || memcmp(ihdr + 4, "IHDR", 4) != 0 ||
      read_be32(body) != guint32(width) || read_be32(body + 4) != guint32(height) || body[8] != 8 ||
      body[9] != (alpha ? kRgba : kRgb) || body[10] != 0 || body[11] != 0 || body[12] > 1 ||
      !chunk_checks(ihdr + 4, kIhdrLength, body + kIhdrLength))
    return false;
  // The other chunks' frames, one read each: their bodies are the decoder's.
  off_t pos = sizeof head;
  while (size - pos >= off_t(kChunkFrame)) {
    // Length, type, and the body and CRC of an sBIT or IEND chunk.
    guint8 frame[8 + 4 + 4];
    if (!read_exactly_at(fd, frame, 8, pos)) return false;
    const guint32 length = read_be32(frame);
    const guint8 *type = frame + 4;
    if (length > std::uint64_t(size - pos) - kChunkFrame) return false;
    if (memcmp(type, "sBIT", 4) == 0) {
      if (length != guint32(channels) || !read_exactly_at(fd, frame + 8, channels + 4, pos + 8) ||
          !chunk_checks(type, channels, frame + 8 + channels))
        return false;
      for (int i = 0; i < channels; i++)
        if (frame[8 + i] != 8) return false;
    } else if (memcmp(type, "IEND", 4) == 0) {
      return length == 0 && pos + off_t(kChunkFrame) == size &&
             read_exactly_at(fd, frame + 8, 4, pos + 8) && chunk_checks(type, 0, frame + 8);
    } else if (memcmp(type, "IDAT", 4) != 0) {
      return false;
    }
    pos += kChunkFrame + length;
  }
  return false;
}

}  // namespace

PixbufPtr decode_comparable_png(int fd, off_t size, int width, int height, bool alpha) {
  if (std::uint64_t(size) > largest_png_file(width, height, alpha ? 4 : 3) ||
      !png_layout_matches(fd, size, width, height, alpha))
    return nullptr;
  // The decoding claims its memory first, and fails without it.
  return PixbufPtr(load_image_fd(fd));
}

bool file_holds_image(int fd, off_t size, ImageToSave *image) {
  GdkPixbuf *pixbuf = image->pixbuf;
  if (strcmp(image->type, "png") == 0) {
    PixbufPtr decoded =
        decode_comparable_png(fd, size, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                              gdk_pixbuf_get_has_alpha(pixbuf));
    return decoded && same_pixels(pixbuf, decoded.get());
  }
  // The very bytes: the file must have their length, and is read a block at
  // a time.
  if (!encode_in_memory(image) || static_cast<off_t>(image->size) != size) return false;
  char block[kReadSize];
  for (gsize at = 0; at < image->size; at += sizeof block) {
    const gsize count = std::min<gsize>(sizeof block, image->size - at);
    if (!read_exactly_at(fd, block, count, at) ||
        memcmp(block, image->bytes.get() + at, count) != 0)
      return false;
  }
  return true;
}
