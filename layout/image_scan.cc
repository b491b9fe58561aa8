#include "layout/image_scan.h"

#include "layout/memory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// JPEG marker codes, each after a 0xFF byte.
constexpr guint8 kStartOfImage = 0xD8;
constexpr guint8 kEndOfImage = 0xD9;
constexpr guint8 kStartOfScan = 0xDA;
constexpr guint8 kDefineNumberOfLines = 0xDC;
constexpr guint8 kComment = 0xFE;

enum class Jpeg { soi_ff, soi_code, seek, fill, length_high, length_low, segment };
enum class Png { signature, chunk_header, chunk_data, chunk_crc };

guint32 be32(const guint8 *bytes) {
  return guint32{bytes[0]} << 24 | guint32{bytes[1]} << 16 | guint32{bytes[2]} << 8 | bytes[3];
}

bool is_restart(guint8 code) { return code >= 0xD0 && code <= 0xD7; }

// Frame headers: SOF0 to SOF15 but for the three codes that share the range.
bool is_frame(guint8 code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool is_progressive_frame(guint8 code) {
  return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

// Segments that the decoder skips whatever their length says; it refuses
// a length below 2 in all others.
bool is_skipped_segment(guint8 code) {
  return (code >= 0xE0 && code <= 0xEF) || code == kComment || code == kDefineNumberOfLines;
}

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

}  // namespace

// The image data of an interlaced PNG, inflated into a small buffer only to
// be counted.
struct InflateCount {
  explicit InflateCount(std::uint64_t expected) : expected(expected), output(16384) {
    started = inflateInit(&stream) == Z_OK;
    broken = !started;
  }
  ~InflateCount() {
    if (started) inflateEnd(&stream);
  }

  void feed(const guint8 *data, std::size_t size) {
    if (broken || count >= expected) return;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = uInt(size);
    while (true) {
      stream.next_out = output.data();
      stream.avail_out = uInt(output.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      count += output.size() - stream.avail_out;
      if (status == Z_STREAM_END || count >= expected) return;
      if (status != Z_OK) {
        // Z_BUF_ERROR: all input taken, waiting for more.
        if (status != Z_BUF_ERROR) broken = true;
        return;
      }
      if (stream.avail_in == 0 && stream.avail_out != 0) return;
    }
  }

  z_stream stream{};
  bool started = false;
  bool broken = false;
  std::uint64_t count = 0;
  const std::uint64_t expected;
  std::vector<Bytef> output;
};

struct ImageScanState {
  bool broken = false;  // data that the decoder refuses too
  bool ended = false;   // the end of the image has passed

  Jpeg jpeg = Jpeg::soi_ff;
  Png png = Png::signature;
  std::uint64_t left = 0;  // bytes of the segment or chunk still to come
  guint8 header[64] = {};  // the first bytes of the segment or chunk
  std::size_t header_size = 0;

  // JPEG: the marker of the segment, the frame header and the first scan's.
  guint8 marker = 0;
  guint32 segment_length = 0;
  bool have_frame = false;
  bool progressive = false;
  int components = 0;
  guint8 sampling[10] = {};  // horizontal factor in the high half, vertical in the low
  int first_scan_components = 0;

  // PNG: the image header, and whether a transparency chunk came before
  // the image data.
  guint8 chunk_type[4] = {};
  bool have_image_header = false;
  guint32 width = 0, height = 0;
  guint8 bit_depth = 0, colour_type = 0, interlace = 0;
  bool transparency = false;
  bool in_image_data = false;
  std::unique_ptr<InflateCount> inflated;  // interlaced images only
};

namespace {

// Keeps the first bytes of a segment or chunk, as far as they fit.
void keep_header(ImageScanState &s, const guint8 *data, std::size_t count) {
  const std::size_t kept = std::min(count, sizeof s.header - s.header_size);
  memcpy(s.header + s.header_size, data, kept);
  s.header_size += kept;
}

void end_jpeg_segment(ImageScanState &s) {
  if (is_frame(s.marker) && !s.have_frame && s.header_size >= 6) {
    // Precision, height, width, component count, then three bytes a component.
    s.have_frame = true;
    s.progressive = is_progressive_frame(s.marker);
    s.components = s.header[5];
    for (int c = 0; c < s.components && c < 10 && 6 + 3 * c + 1 < int(s.header_size); c++)
      s.sampling[c] = s.header[6 + 3 * c + 1];
  } else if (s.marker == kStartOfScan && s.first_scan_components == 0 && s.header_size >= 1) {
    s.first_scan_components = s.header[0];
  }
  s.jpeg = Jpeg::seek;
}

void start_jpeg_marker(ImageScanState &s, guint8 code) {
  if (code == kEndOfImage) {
    s.ended = true;
  } else if (code == kStartOfImage) {
    s.broken = true;  // a second start, which the decoder refuses
  } else if (code == 0x01 || is_restart(code)) {
    s.jpeg = Jpeg::seek;  // markers without a segment
  } else {
    s.marker = code;
    s.jpeg = Jpeg::length_high;
  }
}

// After the start-of-image marker the decoder looks for each marker as
// libjpeg's next_marker does: bytes up to a 0xFF are skipped, 0xFF bytes
// are fill, and 0xFF 0x00 is a stuffed byte of compressed data. A scan's
// compressed data thus ends at its first marker that is not a restart, and
// segments that stand before, between and after scans are skipped by their
// length.
void scan_jpeg(ImageScanState &s, const guint8 *data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !s.broken && !s.ended) {
    switch (s.jpeg) {
      case Jpeg::soi_ff:
      case Jpeg::soi_code:
        if (data[i++] != (s.jpeg == Jpeg::soi_ff ? 0xFF : kStartOfImage)) s.broken = true;
        s.jpeg = s.jpeg == Jpeg::soi_ff ? Jpeg::soi_code : Jpeg::seek;
        break;
      case Jpeg::seek: {
        const void *marker = memchr(data + i, 0xFF, size - i);
        i = marker ? static_cast<const guint8 *>(marker) - data + 1 : size;
        if (marker) s.jpeg = Jpeg::fill;
        break;
      }
      case Jpeg::fill: {
        const guint8 code = data[i++];
        if (code == 0x00)
          s.jpeg = Jpeg::seek;
        else if (code != 0xFF)
          start_jpeg_marker(s, code);
        break;
      }
      case Jpeg::length_high:
        s.segment_length = guint32{data[i++]} << 8;
        s.jpeg = Jpeg::length_low;
        break;
      case Jpeg::length_low:
        s.segment_length |= data[i++];
        if (s.segment_length < 2) {
          if (!is_skipped_segment(s.marker)) s.broken = true;
          s.jpeg = Jpeg::seek;
          break;
        }
        s.left = s.segment_length - 2;
        s.header_size = 0;
        s.jpeg = Jpeg::segment;
        if (s.left == 0) end_jpeg_segment(s);
        break;
      case Jpeg::segment: {
        const std::size_t count = std::min<std::uint64_t>(s.left, size - i);
        keep_header(s, data + i, count);
        i += count;
        s.left -= count;
        if (s.left == 0) end_jpeg_segment(s);
        break;
      }
    }
  }
}

void start_png_chunk(ImageScanState &s) {
  const guint32 length = be32(s.header);
  memcpy(s.chunk_type, s.header + 4, 4);
  if (length > 0x7FFFFFFF) {
    s.broken = true;  // beyond the format's range
    return;
  }
  if (memcmp(s.chunk_type, "tRNS", 4) == 0 && !s.in_image_data) s.transparency = true;
  if (memcmp(s.chunk_type, "IDAT", 4) == 0 && !s.in_image_data) {
    s.in_image_data = true;
    if (s.have_image_header && s.interlace != 0)
      s.inflated = std::make_unique<InflateCount>(interlaced_data_bytes(
          s.width, s.height, png_samples_per_pixel(s.colour_type) * s.bit_depth));
  }
  s.left = length;
  s.header_size = 0;
  s.png = Png::chunk_data;
}

void end_png_chunk_data(ImageScanState &s) {
  if (memcmp(s.chunk_type, "IHDR", 4) == 0 && !s.have_image_header && s.header_size >= 13) {
    s.have_image_header = true;
    s.width = be32(s.header);
    s.height = be32(s.header + 4);
    s.bit_depth = s.header[8];
    s.colour_type = s.header[9];
    s.interlace = s.header[12];
  }
  s.left = 4;  // the chunk's checksum
  s.png = Png::chunk_crc;
}

// A PNG file is its signature and chunks of a 4-byte length, a 4-byte type,
// the data and a 4-byte checksum, up to the end chunk.
void scan_png(ImageScanState &s, const guint8 *data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !s.broken && !s.ended) {
    switch (s.png) {
      case Png::signature:
        if (data[i++] != kPngSignature[s.header_size++]) s.broken = true;
        if (s.header_size == 8) {
          s.header_size = 0;
          s.png = Png::chunk_header;
        }
        break;
      case Png::chunk_header:
        s.header[s.header_size++] = data[i++];
        if (s.header_size == 8) start_png_chunk(s);
        break;
      case Png::chunk_data: {
        const std::size_t count = std::min<std::uint64_t>(s.left, size - i);
        keep_header(s, data + i, count);
        if (s.inflated && memcmp(s.chunk_type, "IDAT", 4) == 0) s.inflated->feed(data + i, count);
        i += count;
        s.left -= count;
        if (s.left == 0) end_png_chunk_data(s);
        break;
      }
      case Png::chunk_crc: {
        const std::size_t count = std::min<std::uint64_t>(s.left, size - i);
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

// Bytes of libjpeg's coefficients of the whole image, one block of 64
// two-byte values for each 8 × 8 samples of each component, the blocks of a
// component rounded up to whole units of its sampling factors.
std::uint64_t jpeg_coefficient_bytes(const ImageScanState &s, std::uint64_t width,
                                     std::uint64_t height) {
  const int components = std::min(s.components, 10);
  std::uint64_t max_h = 1, max_v = 1;
  for (int c = 0; c < components; c++) {
    max_h = std::max<std::uint64_t>(max_h, s.sampling[c] >> 4);
    max_v = std::max<std::uint64_t>(max_v, s.sampling[c] & 15);
  }
  std::uint64_t bytes = 0;
  for (int c = 0; c < components; c++) {
    const std::uint64_t h = std::max(1, s.sampling[c] >> 4), v = std::max(1, s.sampling[c] & 15);
    const std::uint64_t columns = (width * h + 8 * max_h - 1) / (8 * max_h);
    const std::uint64_t rows = (height * v + 8 * max_v - 1) / (8 * max_v);
    bytes += (columns + h - 1) / h * h * ((rows + v - 1) / v * v) * 128;
  }
  return bytes;
}

}  // namespace

ImageFormat image_format(const guint8 *data, std::size_t size) {
  if (size >= sizeof kPngSignature && memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
    return ImageFormat::png;
  if (size >= 2 && data[0] == 0xFF && data[1] == kStartOfImage) return ImageFormat::jpeg;
  return ImageFormat::none;
}

ImageScan::ImageScan(ImageFormat format) : format(format), state(new ImageScanState) {}

ImageScan::~ImageScan() = default;

bool scan_image_data(ImageScan &scan, const guint8 *data, std::size_t size) {
  if (scan.format == ImageFormat::png)
    scan_png(*scan.state, data, size);
  else if (scan.format == ImageFormat::jpeg)
    scan_jpeg(*scan.state, data, size);
  return scan.format != ImageFormat::none && !scan.state->broken;
}

bool image_scan_complete(const ImageScan &scan) {
  const ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::none || s.broken || !s.ended) return false;
  if (scan.format == ImageFormat::png && s.inflated)
    return !s.inflated->broken && s.inflated->count >= s.inflated->expected;
  return true;
}

std::uint64_t image_decoding_bytes(const ImageScan &scan, std::uint64_t width,
                                   std::uint64_t height) {
  const ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::png && s.have_image_header) {
    const bool alpha = (s.colour_type & 4) != 0 || s.transparency;
    return pixbuf_bytes(width, height, alpha ? 4 : 3);
  }
  if (scan.format == ImageFormat::jpeg && s.have_frame) {
    std::uint64_t bytes = pixbuf_bytes(width, height, s.components == 4 ? 4 : 3);
    // One scan decodes straight into rows; several keep the whole image's
    // coefficients until the last.
    if (s.progressive || s.first_scan_components < s.components)
      bytes += jpeg_coefficient_bytes(s, width, height);
    return bytes;
  }
  return pixbuf_bytes(width, height, 4);
}

bool image_rows_final_as_decoded(const ImageScan &scan) {
  const ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::png) return s.have_image_header && s.interlace == 0;
  if (scan.format == ImageFormat::jpeg)
    return s.have_frame && !s.progressive && s.first_scan_components >= s.components;
  return false;
}
