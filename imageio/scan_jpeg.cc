// The scan of a JPEG stream: its markers and segments as libjpeg reads them,
// the frame header, each scan's header (a progressive stream's must follow
// one another), and the end-of-image marker; and the coefficients that its
// decoder keeps.
#include "imageio/image_scan.h"
#include "imageio/image_scan_state.h"

#include <algorithm>
#include <cstring>

namespace {

// JPEG marker codes, each after a 0xFF byte.
constexpr guint8 kEndOfImage = 0xD9;
constexpr guint8 kStartOfScan = 0xDA;
constexpr guint8 kDefineNumberOfLines = 0xDC;
constexpr guint8 kComment = 0xFE;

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

// Whether the scan header in s.header goes on from the scans before it as
// libjpeg's progressive decoder requires, without its error or its warning
// of an inconsistent progression: a DC band alone or one component's AC
// band, each coefficient's bits given from the top down, a bit at a time,
// and each only once. A scan that repeats one before it gives no bit anew,
// and its decoder would go over the whole image once more for it.
bool progression_follows(ImageScanState &s) {
  const int count = s.header[0];
  if (count < 1 || count > 4 || s.header_size < 4 + 2 * std::size_t(count)) return false;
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
  } else if (code == kJpegStartOfImage) {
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
void scan_markers(ImageScanState &s, const guint8 *data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !s.broken && !s.ended) {
    switch (s.jpeg) {
      case Jpeg::soi_ff:
      case Jpeg::soi_code:
        if (data[i++] != (s.jpeg == Jpeg::soi_ff ? 0xFF : kJpegStartOfImage)) s.broken = true;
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

void scan_jpeg(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder) {
  scan_markers(s, data, size);
  hand_jpeg_on(s, data, size, decoder);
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

std::uint64_t jpeg_scan_limit(std::uint64_t pixels) {
  const std::uint64_t allowed = pixels > 0 ? kJpegScanPixels / pixels : kJpegMostScans;
  return std::clamp(allowed, kJpegFewestScans, kJpegMostScans);
}
