// The scan of a PNG file: its chunks up to the end chunk, the image header,
// the image data of an interlaced image counted, and the ancillary chunks
// that the decoder is not given.
#include "base/fd_io.h"
#include "imageio/image_scan.h"
#include "imageio/image_scan_state.h"

#include <cstring>

namespace {

// Bytes of the image data of an interlaced PNG: each of the seven passes
// holds its rows of the pass's pixels, each row after a filter byte.
std::uint64_t interlaced_data_bytes(guint32 width, guint32 height, unsigned bits_per_pixel) {
  static const struct {
    guint32 x, y, dx, dy;
  } passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t bytes = 0;
  for (const auto &pass : passes) {
    const std::uint64_t columns =
        width > pass.x ? (std::uint64_t{width} - pass.x + pass.dx - 1) / pass.dx : 0;
    const std::uint64_t rows =
        height > pass.y ? (std::uint64_t{height} - pass.y + pass.dy - 1) / pass.dy : 0;
    if (columns > 0 && rows > 0) bytes += rows * (1 + (columns * bits_per_pixel + 7) / 8);
  }
  return bytes;
}

unsigned png_samples_per_pixel(guint8 colour_type) {
  switch (colour_type) {
    case 2:
      return 3;  // RGB
    case 4:
      return 2;  // grey and alpha
    case 6:
      return 4;  // RGBA
    default:
      return 1;  // grey, palette
  }
}

// A chunk type of four ASCII letters whose first is lower case: a chunk that
// a decoder may skip.
bool is_ancillary(const guint8 type[4]) {
  for (int i = 0; i < 4; i++)
    if (!g_ascii_isalpha(type[i])) return false;
  return g_ascii_islower(type[0]);
}

void start_png_chunk(ImageScanState &s, std::string *decoder) {
  const guint32 length = read_be32(s.header);
  memcpy(s.chunk_type, s.header + 4, 4);
  if (length > 0x7FFFFFFF) {
    s.broken = true;  // beyond the format's range
    return;
  }
  // A lower-case third letter is the reserved bit, which no version of the
  // format sets: libpng 1.6.48 refuses such a chunk, so it is refused on
  // every release rather than dropped on one and refused on the next.
  if (s.have_image_header && is_ancillary(s.chunk_type) && g_ascii_islower(s.chunk_type[2])) {
    s.broken = true;
    return;
  }
  if (memcmp(s.chunk_type, "tRNS", 4) == 0 && !s.in_image_data) s.transparency = true;
  if (memcmp(s.chunk_type, "IDAT", 4) == 0 && !s.in_image_data) {
    s.in_image_data = true;
    if (s.have_image_header && s.interlace != 0)
      s.inflated = std::make_unique<InflateCount>(interlaced_data_bytes(
          s.width, s.height, png_samples_per_pixel(s.colour_type) * s.bit_depth));
  }
  // Only the transparency chunk of the ancillary ones changes the decoded
  // pixels. Before the image header every chunk goes on, so that the
  // decoder refuses the file as it would.
  s.chunk_dropped =
      s.have_image_header && is_ancillary(s.chunk_type) && memcmp(s.chunk_type, "tRNS", 4) != 0;
  if (!s.chunk_dropped) pass(decoder, s.header, 8);
  s.left = length;
  s.header_size = 0;
  s.png = Png::chunk_data;
}

void end_png_chunk_data(ImageScanState &s) {
  if (memcmp(s.chunk_type, "IHDR", 4) == 0 && !s.have_image_header && s.header_size >= 13) {
    s.have_image_header = true;
    s.width = read_be32(s.header);
    s.height = read_be32(s.header + 4);
    s.bit_depth = s.header[8];
    s.colour_type = s.header[9];
    s.interlace = s.header[12];
  }
  s.left = 4;  // the chunk's checksum
  s.png = Png::chunk_crc;
}

// A PNG file is its signature and chunks of a 4-byte length, a 4-byte type,
// the data and a 4-byte checksum, up to the end chunk. A chunk's header is
// handed on once it is whole, when it is known whether the chunk goes on.
}  // namespace

void scan_png(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder) {
  std::size_t i = 0;
  while (i < size && !s.broken && !s.ended) {
    switch (s.png) {
      case Png::signature:
        pass(decoder, data + i, 1);
        if (data[i++] != kPngSignature[s.header_size++]) s.broken = true;
        if (s.header_size == 8) {
          s.header_size = 0;
          s.png = Png::chunk_header;
        }
        break;
      case Png::chunk_header:
        s.header[s.header_size++] = data[i++];
        if (s.header_size == 8) start_png_chunk(s, decoder);
        break;
      case Png::chunk_data: {
        const std::size_t count = std::min<std::uint64_t>(s.left, size - i);
        keep_header(s, data + i, count);
        if (s.inflated && memcmp(s.chunk_type, "IDAT", 4) == 0) s.inflated->feed(data + i, count);
        if (!s.chunk_dropped) pass(decoder, data + i, count);
        i += count;
        s.left -= count;
        if (s.left == 0) end_png_chunk_data(s);
        break;
      }
      case Png::chunk_crc: {
        const std::size_t count = std::min<std::uint64_t>(s.left, size - i);
        if (!s.chunk_dropped) pass(decoder, data + i, count);
        i += count;
        s.left -= count;
        if (s.left > 0) break;
        if (memcmp(s.chunk_type, "IEND", 4) == 0) s.ended = true;
        s.header_size = 0;
        s.png = Png::chunk_header;
        break;
      }
    }
  }
}
