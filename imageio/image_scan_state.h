// The state of one file's scan (imageio/image_scan.h), shared by the scans of
// the formats, each in a file of its own (imageio/scan_*.cc), and the calls
// from the dispatch (imageio/image_scan.cc) to each.
#pragma once

#include <glib.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class Jpeg { soi_ff, soi_code, seek, fill, length_high, length_low, segment };
enum class Png { signature, chunk_header, chunk_data, chunk_crc };
enum class Gif { header, colours, block, label, sub_block_size, sub_block, descriptor, code_size };

// The pixels that a GIF image's compressed codes give, counted the way its
// decoder reads them: the code table holds only the length of each code's
// string of pixels (imageio/scan_gif.cc).
struct GifCodes {
  static constexpr int kMostCodes = 4096;
  int first_size = 0, size = 0;  // of a code, in bits
  int clear = 0, end = 0;        // the clear and end-of-information codes
  int table_size = 0;
  guint16 lengths[kMostCodes] = {};
  int code = 0, code_bits = 0, last = 0;
  std::uint64_t pixels = 0;
  bool stopped = false;  // by the end code, a code beyond the table, or all pixels given
  bool bad = false;      // a code beyond the table before all pixels
};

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
  bool arithmetic = false;
  int components = 0;
  guint8 sampling[10] = {};  // horizontal factor in the high half, vertical in the low
  guint8 component_ids[10] = {};
  int first_scan_components = 0;
  bool in_scan_data = false;  // a scan's compressed data, up to the next marker
  // Of a progressive stream: for each component and coefficient, the bit
  // down to which the scans so far have given it, -1 before any scan.
  int coefficient_bits[10][64] = {};

  // PNG: the image header, and whether a transparency chunk came before
  // the image data.
  guint8 chunk_type[4] = {};
  bool have_image_header = false;
  guint32 width = 0, height = 0;
  guint8 bit_depth = 0, colour_type = 0, interlace = 0;
  bool transparency = false;
  bool in_image_data = false;
  std::unique_ptr<InflateCount> inflated;  // interlaced images only
  bool chunk_dropped = false;              // the chunk is not handed to the decoder

  // JPEG: the frame's size and the scans so far.
  guint32 frame_width = 0, frame_height = 0;
  std::uint64_t scans = 0;

  // GIF: the screen's size, the first image's, the data of its compressed
  // codes so far and the pixels they give; everything that the decoder
  // reads until the first image's end, held for it (as a JPEG stream is
  // until its frame header).
  Gif gif = Gif::header;
  guint32 screen_width = 0, screen_height = 0;
  guint32 image_width = 0, image_height = 0;
  bool in_image = false;
  bool keeping_blocks = false;  // the sub-blocks of the extension go to the decoder
  std::uint64_t image_data = 0;
  GifCodes codes;
  std::string held;

  // XPM and XBM: the file's bytes so far, the first string or line, and
  // where in it the scan is; once the size has passed (have_frame, the
  // size in frame_width and frame_height), the bytes that the file must hold
  // at least, the colours (XPM) or the bytes of bits (XBM), and an XPM
  // pixel's characters.
  std::uint64_t text_bytes = 0, text_needed = 0, colours = 0;
  std::string text;
  char last_char = 0;
  bool in_comment = false, in_string = false, seen_brace = false;
  int pixel_chars = 0;

  // BMP: whether the headers' facts have passed.
  bool bmp_header_read = false;
};

// The most characters of a line or string that the XPM and XBM scans keep to
// read.
inline constexpr std::size_t kMostKeptText = 255;

// The first bytes of a GIF file; the code of a JPEG stream's first marker.
inline constexpr char kGif87[] = "GIF87a", kGif89[] = "GIF89a";
inline constexpr guint8 kJpegStartOfImage = 0xD8;

// Hands bytes on to the decoder, when the caller asked for them.
void pass(std::string *decoder, const guint8 *data, std::size_t count);

// Keeps the first bytes of a segment or chunk in s.header, as far as they fit.
void keep_header(ImageScanState &s, const guint8 *data, std::size_t count);

// Each format's scan of the next bytes of its file (scan_image_data), in
// imageio/scan_<format>.cc.

// PNG: hands on all but the ancillary chunks that play no part in the pixels.
void scan_png(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder);

// JPEG: holds the stream for the decoder until its frame header has passed;
// hands on nothing of one coded arithmetically.
void scan_jpeg(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder);

// Bytes of libjpeg's coefficients of the whole image at width × height.
std::uint64_t jpeg_coefficient_bytes(const ImageScanState &s, std::uint64_t width,
                                     std::uint64_t height);

// GIF: hands on, once its first image has ended whole, what its decoder is
// to read.
void scan_gif(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder);

// The most bytes of compressed codes that a GIF image of `pixels` may have.
std::uint64_t gif_data_limit(std::uint64_t pixels);

// BMP: its headers only; the caller hands on the bytes.
void scan_bmp(ImageScanState &s, const guint8 *data, std::size_t size);

// XPM, XBM: the first lines up to the size; the file is held for the
// decoder, which gets all of it at the end of the file.
void scan_xpm(ImageScanState &s, const guint8 *data, std::size_t size);
void scan_xbm(ImageScanState &s, const guint8 *data, std::size_t size);

// PNM, TGA: the header up to its size; the bytes are held for the decoder
// until then.
void scan_pnm(ImageScanState &s, const guint8 *data, std::size_t size);
void scan_tga(ImageScanState &s, const guint8 *data, std::size_t size);

// ICNS, held whole, at its end: broken unless the icons that its loader
// could decode are within the bound; the size of the largest, and the bytes
// to decode one handed to another loader (in `colours`).
void check_icns(ImageScanState &s);

// The numbers at the start of `text`, as sscanf's %d reads them, up to
// `count`; false when fewer stand there or one is beyond an int (XPM, XBM).
bool read_numbers(const std::string &text, int count, long long *numbers);
