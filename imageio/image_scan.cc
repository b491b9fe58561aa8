// The format told by the first bytes, and the dispatch of each file's bytes
// to its format's scan (imageio/scan_*.cc), whose shared state is
// image_scan_state.h.
#include "imageio/image_scan.h"

#include "base/memory.h"
#include "imageio/image_scan_state.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The first bytes of a TIFF file in each byte order.
constexpr guint8 kTiffLittle[4] = {'I', 'I', 42, 0}, kTiffBig[4] = {'M', 'M', 0, 42};

}  // namespace

void pass(std::string *decoder, const guint8 *data, std::size_t count) {
  if (decoder != nullptr) decoder->append(reinterpret_cast<const char *>(data), count);
}

void keep_header(ImageScanState &s, const guint8 *data, std::size_t count) {
  const std::size_t kept = std::min(count, sizeof s.header - s.header_size);
  memcpy(s.header + s.header_size, data, kept);
  s.header_size += kept;
}

bool read_numbers(const std::string &text, int count, long long *numbers) {
  const char *at = text.c_str();
  for (int n = 0; n < count; n++) {
    char *end = nullptr;
    errno = 0;
    const long long value = strtoll(at, &end, 10);
    if (end == at || errno != 0 || value > INT_MAX || value < INT_MIN) return false;
    numbers[n] = value;
    at = end;
  }
  return true;
}

namespace {

// XPM, XBM: the scan reads the first lines; all of the file is handed on at
// once, at its end.
void scan_text_image(ImageScanState &s, ImageFormat format, const guint8 *data, std::size_t size,
                     std::string *decoder) {
  const std::uint64_t before = s.text_bytes;
  if (format == ImageFormat::xpm)
    scan_xpm(s, data, size);
  else
    scan_xbm(s, data, size);
  s.text_bytes = before + size;
  if (decoder != nullptr) s.held.append(reinterpret_cast<const char *>(data), size);
}

// PNM, TGA: the header is held until its size has passed, then handed on
// with all that follows it.
void scan_header_first(ImageScanState &s, ImageFormat format, const guint8 *data, std::size_t size,
                       std::string *decoder) {
  const bool known_before = s.have_frame;
  if (format == ImageFormat::pnm)
    scan_pnm(s, data, size);
  else
    scan_tga(s, data, size);
  if (decoder == nullptr) return;
  s.held.append(reinterpret_cast<const char *>(data), size);
  if (s.have_frame || s.broken || known_before) {
    decoder->append(s.held);
    std::string().swap(s.held);
  }
}

}  // namespace

ImageFormat image_format(const guint8 *data, std::size_t size) {
  if (size >= sizeof kPngSignature && memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
    return ImageFormat::png;
  if (size >= 2 && data[0] == 0xFF && data[1] == kJpegStartOfImage) return ImageFormat::jpeg;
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
      scan_jpeg(s, data, size, decoder);
      break;
    case ImageFormat::bmp:
      scan_bmp(s, data, size);
      pass(decoder, data, size);
      break;
    case ImageFormat::xpm:
    case ImageFormat::xbm:
      scan_text_image(s, scan.format, data, size, decoder);
      break;
    case ImageFormat::icns:
      // All of it, for the check at its end.
      s.held.append(reinterpret_cast<const char *>(data), size);
      break;
    case ImageFormat::pnm:
    case ImageFormat::tga:
      scan_header_first(s, scan.format, data, size, decoder);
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
