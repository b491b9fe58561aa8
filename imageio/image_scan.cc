#include "imageio/image_scan.h"

#include "base/fd_io.h"
#include "base/image_bound.h"
#include "base/memory.h"
#include "imageio/image_scan_state.h"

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

// The first bytes of a GIF file, and of a TIFF file in each byte order.
constexpr char kGif87[] = "GIF87a", kGif89[] = "GIF89a";
constexpr guint8 kTiffLittle[4] = {'I', 'I', 42, 0}, kTiffBig[4] = {'M', 'M', 0, 42};

// The sizes of BMP information headers that the BMP decoder reads, and the
// most bytes that may stand between them and the pixels (colour tables,
// bit masks, an ICC profile), which the decoder holds before it reads them.
constexpr guint32 kBmpHeaderSizes[] = {12, 40, 56, 64, 108, 124};
constexpr guint32 kBmpMostBytesBeforePixels = 14 + 124 + 16 + 256 * 4 + (16u << 20);

// A progressive JPEG stream may have as many scans as this many pixel
// passes allow, within the two limits.
constexpr std::uint64_t kJpegScanPixels = std::uint64_t{1} << 30;
constexpr std::uint64_t kJpegFewestScans = 24, kJpegMostScans = 500;

bool is_restart(guint8 code) { return code >= 0xD0 && code <= 0xD7; }

// Frame headers: SOF0 to SOF15 but for the three codes that share the range.
bool is_frame(guint8 code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool is_progressive_frame(guint8 code) {
  return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

// Frames whose scans are coded arithmetically: SOF9 to SOF15 but SOF12.
bool is_arithmetic_frame(guint8 code) { return code >= 0xC9 && code <= 0xCF && code != 0xCC; }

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

// Hands bytes on to the decoder, when the caller asked for them.
void pass(std::string *decoder, const guint8 *data, std::size_t count) {
  if (decoder != nullptr) decoder->append(reinterpret_cast<const char *>(data), count);
}

namespace {

// Keeps the first bytes of a segment or chunk, as far as they fit.
void keep_header(ImageScanState &s, const guint8 *data, std::size_t count) {
  const std::size_t kept = std::min(count, sizeof s.header - s.header_size);
  memcpy(s.header + s.header_size, data, kept);
  s.header_size += kept;
}

// Whether the scan header in s.header goes on from the scans before it as
// libjpeg's progressive decoder requires, without its error or its warning
// of an inconsistent progression: a DC band alone or one component's AC
// band, each coefficient's bits given from the top down, a bit at a time,
// and each only once. A scan that repeats one before it gives no bit anew,
// and its decoder would go over the whole image once more for it.
bool progression_follows(ImageScanState &s) {
  const int count = s.header[0];
  if (count < 1 || count > 4 || s.header_size < std::size_t(1 + 2 * count + 3)) return false;
  const int first = s.header[1 + 2 * count], last = s.header[2 + 2 * count];
  const int high = s.header[3 + 2 * count] >> 4, low = s.header[3 + 2 * count] & 15;
  const bool dc = first == 0;
  if ((dc && last != 0) || (!dc && (first > last || last > 63 || count != 1)) ||
      (high != 0 && low != high - 1) || low > 13)
    return false;
  for (int c = 0; c < count; c++) {
    const guint8 id = s.header[1 + 2 * c];
    const int index =
        int(std::find(s.component_ids, s.component_ids + std::min(s.components, 10), id) -
            s.component_ids);
    if (index >= std::min(s.components, 10)) return false;
    int *bits = s.coefficient_bits[index];
    if (!dc && bits[0] < 0) return false;  // AC before any DC
    for (int k = first; k <= last; k++) {
      // libjpeg takes a first scan of a coefficient once more without a
      // warning; it gives nothing anew either.
      if (high != std::max(bits[k], 0) || (high == 0 && bits[k] >= 0)) return false;
      bits[k] = low;
    }
  }
  return true;
}

void end_jpeg_segment(ImageScanState &s) {
  if (is_frame(s.marker) && !s.have_frame && s.header_size >= 6) {
    // Precision, height, width, component count, then three bytes a component.
    s.have_frame = true;
    s.progressive = is_progressive_frame(s.marker);
    s.arithmetic = is_arithmetic_frame(s.marker);
    s.frame_height = guint32{s.header[1]} << 8 | s.header[2];
    s.frame_width = guint32{s.header[3]} << 8 | s.header[4];
    s.components = s.header[5];
    for (int c = 0; c < s.components && c < 10 && 6 + 3 * c + 1 < int(s.header_size); c++) {
      s.component_ids[c] = s.header[6 + 3 * c];
      s.sampling[c] = s.header[6 + 3 * c + 1];
    }
    for (auto &bits : s.coefficient_bits) std::fill(std::begin(bits), std::end(bits), -1);
  } else if (s.marker == kStartOfScan && s.header_size >= 1) {
    if (s.first_scan_components == 0) s.first_scan_components = s.header[0];
    if (s.progressive && !progression_follows(s)) s.broken = true;
    s.in_scan_data = true;
  }
  s.jpeg = Jpeg::seek;
}

void start_jpeg_marker(ImageScanState &s, guint8 code) {
  // Any marker but a restart ends a scan's data.
  if (!is_restart(code)) s.in_scan_data = false;
  if (code == kEndOfImage) {
    s.ended = true;
  } else if (code == kStartOfImage) {
    s.broken = true;  // a second start, which the decoder refuses
  } else if (code == 0x01 || is_restart(code)) {
    s.jpeg = Jpeg::seek;  // markers without a segment
  } else {
    // Each scan costs its decoder a pass over the whole image: a stream of
    // more than any encoder writes is refused before the decoder sees it.
    if (code == kStartOfScan &&
        ++s.scans > jpeg_scan_limit(std::uint64_t{s.frame_width} * s.frame_height))
      s.broken = true;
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

// A BMP file's header: the offset of its pixels, the size of the
// information header after it and, in the information headers of 40 bytes
// and more, the bits a pixel and the colours of its colour table, all of
// which its decoder holds whole before it reads on. Only sizes that it reads,
// offsets within the bound and colour tables of at most one entry per pixel
// value pass (the decoder's own test of the last lets a count of 2^31 and
// more through).
void scan_bmp(ImageScanState &s, const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i < size && !s.bmp_header_read && !s.broken; i++) {
    s.header[s.header_size++] = data[i];
    if (s.header_size == 18) {
      const guint32 header_size = le32(s.header + 14);
      if (std::find(std::begin(kBmpHeaderSizes), std::end(kBmpHeaderSizes), header_size) ==
              std::end(kBmpHeaderSizes) ||
          le32(s.header + 10) > kBmpMostBytesBeforePixels)
        s.broken = true;
      // The old header of 12 bytes has no count of colours.
      s.bmp_header_read = header_size == 12;
    } else if (s.header_size == 50) {
      const guint32 bits = guint32{s.header[28]} | guint32{s.header[29]} << 8;
      if (bits <= 8 && le32(s.header + 46) > (guint32{1} << bits)) s.broken = true;
      s.bmp_header_read = true;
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

// A JPEG stream is held until its frame header has told how its scans are
// coded, then handed on as it comes; of one coded arithmetically the
// decoder gets nothing (image_scan_needs_whole_file).
void hand_jpeg_on(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder) {
  if (decoder == nullptr || s.arithmetic) {
    std::string().swap(s.held);
    return;
  }
  if (!s.have_frame && !s.ended) {
    s.held.append(reinterpret_cast<const char *>(data), size);
    return;
  }
  decoder->append(s.held);
  std::string().swap(s.held);
  pass(decoder, data, size);
}

}  // namespace

ImageFormat image_format(const guint8 *data, std::size_t size) {
  if (size >= sizeof kPngSignature && memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
    return ImageFormat::png;
  if (size >= 2 && data[0] == 0xFF && data[1] == kStartOfImage) return ImageFormat::jpeg;
  if (size >= 6 && (memcmp(data, kGif87, 6) == 0 || memcmp(data, kGif89, 6) == 0))
    return ImageFormat::gif;
  if (size >= 4 && (memcmp(data, kTiffLittle, 4) == 0 || memcmp(data, kTiffBig, 4) == 0))
    return ImageFormat::tiff;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFormat::bmp;
  if (size >= 4 && memcmp(data, "icns", 4) == 0) return ImageFormat::icns;
  if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "ACON", 4) == 0)
    return ImageFormat::ani;
  if (size >= 8 && (memcmp(data + 4, "idsc", 4) == 0 || memcmp(data + 4, "idat", 4) == 0))
    return ImageFormat::qtif;
  // An icon or a cursor: a reserved word of 0, its type, and a count of
  // images below 256.
  if (size >= 6 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0 &&
      data[4] != 0 && data[5] == 0)
    return ImageFormat::ico;
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6') return ImageFormat::pnm;
  if (size >= 9 && memcmp(data, "/* XPM */", 9) == 0) return ImageFormat::xpm;
  if ((size >= 8 && memcmp(data, "#define ", 8) == 0) || (size >= 2 && memcmp(data, "/*", 2) == 0))
    return ImageFormat::xbm;
  // TGA has no signature: a colour-mapped image (type 1, or 9 run-length
  // coded) with a colour map, or a true-colour or grey one (2, 3, 10, 11)
  // without.
  if (size >= 3 &&
      ((data[1] == 1 && (data[2] == 1 || data[2] == 9)) ||
       (data[1] == 0 && (data[2] == 2 || data[2] == 3 || data[2] == 10 || data[2] == 11))))
    return ImageFormat::tga;
  return ImageFormat::none;
}

const char *image_loader_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return "png";
    case ImageFormat::jpeg:
      return "jpeg";
    case ImageFormat::gif:
      return "gif";
    case ImageFormat::tiff:
      return "tiff";
    case ImageFormat::bmp:
      return "bmp";
    case ImageFormat::ico:
      return "ico";
    case ImageFormat::pnm:
      return "pnm";
    case ImageFormat::xpm:
      return "xpm";
    case ImageFormat::xbm:
      return "xbm";
    case ImageFormat::tga:
      return "tga";
    case ImageFormat::icns:
      return "icns";
    case ImageFormat::ani:
      return "ani";
    case ImageFormat::qtif:
      return "qtif";
    case ImageFormat::none:
      break;
  }
  return nullptr;
}

bool image_scan_finds_end(ImageFormat format) {
  return format == ImageFormat::png || format == ImageFormat::jpeg || format == ImageFormat::gif;
}

ImageScan::ImageScan(ImageFormat format) : format(format), state(new ImageScanState) {}

ImageScan::~ImageScan() = default;

bool scan_image_data(ImageScan &scan, const guint8 *data, std::size_t size, std::string *decoder) {
  ImageScanState &s = *scan.state;
  switch (scan.format) {
    case ImageFormat::png:
      scan_png(s, data, size, decoder);
      break;
    case ImageFormat::gif:
      scan_gif(s, data, size, decoder);
      break;
    case ImageFormat::jpeg:
      scan_jpeg(s, data, size);
      hand_jpeg_on(s, data, size, decoder);
      break;
    case ImageFormat::bmp:
      scan_bmp(s, data, size);
      pass(decoder, data, size);
      break;
    case ImageFormat::xpm:
    case ImageFormat::xbm:
      scan_text_image(s, scan.format == ImageFormat::xpm, data, size, decoder);
      break;
    case ImageFormat::icns:
      // All of it, for the check at its end.
      s.held.append(reinterpret_cast<const char *>(data), size);
      break;
    case ImageFormat::pnm:
    case ImageFormat::tga:
      scan_header_first(s, scan.format == ImageFormat::pnm, data, size, decoder);
      break;
    case ImageFormat::tiff:
    case ImageFormat::ico:
    case ImageFormat::ani:
    case ImageFormat::qtif:
      pass(decoder, data, size);
      break;
    case ImageFormat::none:
      return false;
  }
  return !s.broken;
}

std::uint64_t image_scan_held_bytes(const ImageScan &scan) { return scan.state->held.size(); }

void image_scan_end_of_file(ImageScan &scan, std::string *decoder) {
  ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::icns) check_icns(s);
  if ((scan.format == ImageFormat::xpm || scan.format == ImageFormat::xbm ||
       scan.format == ImageFormat::icns) &&
      image_scan_complete(scan))
    decoder->append(s.held);
  std::string().swap(s.held);
}

bool image_scan_complete(const ImageScan &scan) {
  const ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::none || s.broken) return false;
  if (scan.format == ImageFormat::xpm || scan.format == ImageFormat::xbm)
    return s.have_frame && s.text_bytes >= s.text_needed;
  if (scan.format == ImageFormat::icns) return s.have_frame;
  if (!image_scan_finds_end(scan.format)) return true;
  if (!s.ended) return false;
  if (scan.format == ImageFormat::png && s.inflated)
    return !s.inflated->broken && s.inflated->count >= s.inflated->expected;
  return true;
}

bool image_scan_complete_at_end_of_file(const ImageScan &scan) {
  const ImageScanState &s = *scan.state;
  if (image_scan_complete(scan)) return true;
  return scan.format == ImageFormat::jpeg && !s.broken && s.in_scan_data && s.scans == 1 &&
         !s.arithmetic && image_rows_final_as_decoded(scan);
}

std::uint64_t jpeg_scan_limit(std::uint64_t pixels) {
  const std::uint64_t allowed = pixels > 0 ? kJpegScanPixels / pixels : kJpegMostScans;
  return std::clamp(allowed, kJpegFewestScans, kJpegMostScans);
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
    // coefficients until the last, and so does the check of a stream coded
    // arithmetically (jpeg_stream_whole).
    if (s.progressive || s.first_scan_components < s.components || s.arithmetic)
      bytes += jpeg_coefficient_bytes(s, width, height);
    return bytes;
  }
  if (scan.format == ImageFormat::gif) {
    // The first image's indexes and rows, and the data in the decoder's
    // buffer and in its record of the image; when the scan has not met the
    // image yet, as large as the screen.
    const std::uint64_t image =
        s.in_image ? std::uint64_t{s.image_width} * s.image_height : width * height;
    const std::uint64_t data = s.in_image ? s.image_data : gif_data_limit(image);
    return pixbuf_bytes(width, height, 4) + image + 2 * data;
  }
  if (scan.format == ImageFormat::tiff) return 2 * pixbuf_bytes(width, height, 4);
  // XPM: the colours' records, names and their table's entries.
  if (scan.format == ImageFormat::xpm)
    return pixbuf_bytes(width, height, 4) + s.colours * (s.pixel_chars + 1 + 64);
  // ICNS: an icon that it decodes itself, with a copy of its colours, or
  // the decoding of a PNG icon.
  if (scan.format == ImageFormat::icns)
    return std::max<std::uint64_t>(s.colours, 2 * pixbuf_bytes(128, 128, 4));
  // XBM: RGB pixels and the bits.
  if (scan.format == ImageFormat::xbm) return pixbuf_bytes(width, height, 3) + s.colours;
  // PNM: RGB pixels and a row of up to 16-bit samples.
  if (scan.format == ImageFormat::pnm) return pixbuf_bytes(width, height, 3) + 6 * width;
  // BMP, ICO and TGA: the image and the decoder's row of up to 4 bytes a
  // pixel, and a TGA file's colour map of up to 65535 colours.
  return pixbuf_bytes(width, height, 4) + 4 * width +
         (scan.format == ImageFormat::tga ? 4 * 65535 : 0);
}

bool image_scan_needs_whole_file(const ImageScan &scan) {
  return scan.format == ImageFormat::jpeg && scan.state->arithmetic;
}

bool image_scan_decoded_at_once(const ImageScan &scan) {
  return scan.format == ImageFormat::gif || scan.format == ImageFormat::xpm ||
         scan.format == ImageFormat::xbm || scan.format == ImageFormat::icns;
}

bool image_scan_size_known_first(const ImageScan &scan) {
  return (scan.format == ImageFormat::pnm || scan.format == ImageFormat::tga) &&
         scan.state->have_frame;
}

ImageSize image_scan_size(const ImageScan &scan) {
  const ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::gif) return {s.screen_width, s.screen_height};
  if (scan.format == ImageFormat::png) return {s.width, s.height};
  if ((scan.format == ImageFormat::xpm || scan.format == ImageFormat::xbm ||
       scan.format == ImageFormat::pnm || scan.format == ImageFormat::tga ||
       scan.format == ImageFormat::icns) &&
      !s.have_frame)
    return {0, 0};
  return {s.frame_width, s.frame_height};
}

bool image_rows_final_as_decoded(const ImageScan &scan) {
  const ImageScanState &s = *scan.state;
  if (scan.format == ImageFormat::png) return s.have_image_header && s.interlace == 0;
  if (scan.format == ImageFormat::jpeg)
    return s.have_frame && !s.progressive && s.first_scan_components >= s.components;
  return false;
}
