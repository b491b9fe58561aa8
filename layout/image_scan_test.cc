#include "layout/image_scan.h"

#include "layout/memory.h"
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const guint8 *bytes_of(const std::string &data) {
  return reinterpret_cast<const guint8 *>(data.data());
}

ImageFormat format_of(const std::string &data) { return image_format(bytes_of(data), data.size()); }

// Whether `data`, read in pieces of `piece` bytes, reaches the image's end.
bool complete(const std::string &data, std::size_t piece = 0) {
  ImageScan scan(format_of(data));
  if (piece == 0) piece = data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += piece)
    scan_image_data(scan, bytes_of(data) + at, std::min(piece, data.size() - at));
  return image_scan_complete(scan);
}

// A complete baseline JPEG of a noisy picture, as the slicer writes them.
std::string noisy_jpeg() { return jpeg_bytes(noisy_image(40, 24, false).get()); }

std::string noisy_png() { return encoded_image(noisy_image(40, 24, true).get(), "png"); }

std::string interlaced_png(const std::string &image_data) {
  return png_file(7, 5, 2, true, zlib_compress(image_data));
}

TEST(ImageFormat, ByTheFirstBytesOnly) {
  const struct {
    std::string data;
    ImageFormat format;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n", ImageFormat::png},
      {"\x89PNG\r\n\x1a", ImageFormat::none},
      {"\x89PNG\r\n\x1a\r", ImageFormat::none},
      {std::string("\xFF\xD8", 2), ImageFormat::jpeg},
      {std::string("\xFF\xD8\x00\xFF\xE0", 5), ImageFormat::jpeg},
      {std::string("\xFF\xD9", 2), ImageFormat::none},
      {"GIF89a", ImageFormat::none},
      {std::string("BM\x36\x00", 4), ImageFormat::none},
      {std::string("II*\x00", 4), ImageFormat::none},
      {"<svg width=\"30000\"", ImageFormat::none},
      {"", ImageFormat::none},
  };
  for (const auto &c : cases) EXPECT_EQ(format_of(c.data), c.format) << c.data;
}

// Every stream must be complete whole, in pieces of any size, and with bytes
// after its end, and incomplete when cut anywhere short of its end.
void expect_complete_only_whole(const std::string &stream) {
  EXPECT_TRUE(complete(stream));
  EXPECT_TRUE(complete(stream + "trailing bytes after the end"));
  for (std::size_t piece : {1, 2, 3, 7, 64}) EXPECT_TRUE(complete(stream, piece)) << piece;
  for (std::size_t length = 0; length < stream.size(); length++)
    ASSERT_FALSE(complete(stream.substr(0, length)))
        << "cut at " << length << " of " << stream.size();
}

TEST(ImageScanComplete, AJpegStreamReachesItsEndAsTheDecoderReadsIt) {
  const std::string whole = noisy_jpeg();
  const std::string head = whole.substr(0, 2), rest = whole.substr(2);
  const std::string streams[] = {
      whole,
      // An application segment that holds end-of-image bytes is skipped,
      // not taken for the end of the stream.
      head + std::string("\xFF\xEF\x00\x06\xFF\xD9\xFF\xD9", 8) + rest,
      // The decoder skips stray bytes, stuffed zeros and fill before a
      // marker; a segment too short for its length word has no data.
      head + "x" + rest,
      head + std::string("\x00\x01\xFF\x00\xFF\xFF", 6) + rest,
      head + std::string("\xFF\xE1\x00\x01", 4) + rest,
  };
  for (const std::string &stream : streams) {
    SCOPED_TRACE(stream.substr(0, 12));
    expect_complete_only_whole(stream);
  }
}

TEST(ImageScanComplete, AJpegStreamThatItsDecoderRefusesIsNeverComplete) {
  const std::string whole = noisy_jpeg();
  const std::string head = whole.substr(0, 2), rest = whole.substr(2);
  const std::string cases[] = {
      std::string("\xFF\xD8\xFF\xD8", 4) + rest,         // a second start of image
      head + std::string("\xFF\xDB\x00\x01", 4) + rest,  // a table shorter than its length word
  };
  for (const std::string &data : cases) EXPECT_FALSE(complete(data));
}

TEST(ImageScanComplete, APngFileReachesItsEndChunk) {
  expect_complete_only_whole(noisy_png());
  expect_complete_only_whole(interlaced_png(png_image_data(7, 5, 3, true, 200)));
}

TEST(ImageScanComplete, AnInterlacedPngMustHoldAllOfItsImageData) {
  const std::string data = png_image_data(7, 5, 3, true, 200);
  EXPECT_FALSE(complete(interlaced_png(data.substr(0, data.size() - 1))));
  EXPECT_FALSE(complete(interlaced_png("")));
  EXPECT_FALSE(complete(png_file(7, 5, 2, true, "not zlib data")));
  EXPECT_TRUE(complete(interlaced_png(data + "more than the image needs")));
}

// The frame header of a JPEG stream with three components of the sampling
// factors given, then the first scan's header with `scan_components`.
std::string jpeg_headers(guint8 frame, guint16 width, guint16 height, guint8 luma_sampling,
                         int scan_components) {
  // Marker, length, precision, height, width, components.
  std::string frame_header{'\xFF', char(frame), 0, 17, 8};
  frame_header += std::string{char(height >> 8), char(height), char(width >> 8), char(width), 3};
  frame_header += std::string{1, char(luma_sampling), 0, 2, 0x11, 1, 3, 0x11, 1};
  std::string scan_header{'\xFF', '\xDA', 0, char(6 + 2 * scan_components), char(scan_components)};
  for (int c = 0; c < scan_components; c++) scan_header += std::string{char(c + 1), 0};
  scan_header += std::string{0, 63, 0};
  return std::string("\xFF\xD8", 2) + frame_header + scan_header;
}

TEST(ImageDecodingBytes, PixelsAndTheCoefficientsThatSeveralScansKeep) {
  // 100 × 60 in 4:2:0: the luma's blocks, 13 × 8 rounded up to 14 × 8, and
  // each chroma's 7 × 4, at 128 bytes a block.
  const std::uint64_t rgb = std::uint64_t{300} * 60,
                      coefficients = std::uint64_t{14 * 8 + 2 * 7 * 4} * 128;
  const struct {
    const char *what;
    std::string data;
    std::uint64_t width, height, bytes;
  } cases[] = {
      {"PNG RGB", png_file(100, 60, 2, false, ""), 100, 60, rgb},
      {"PNG grey, rows padded", png_file(101, 60, 0, false, ""), 101, 60, std::uint64_t{304} * 60},
      {"PNG RGBA", png_file(100, 60, 6, false, ""), 100, 60, std::uint64_t{400} * 60},
      {"PNG palette with transparency", png_file(100, 60, 3, false, "", png_chunk("tRNS", "\x01")),
       100, 60, std::uint64_t{400} * 60},
      {"baseline JPEG", jpeg_headers(0xC0, 100, 60, 0x22, 3), 100, 60, rgb},
      {"progressive JPEG", jpeg_headers(0xC2, 100, 60, 0x22, 1), 100, 60, rgb + coefficients},
      {"JPEG of one scan per component", jpeg_headers(0xC0, 100, 60, 0x22, 1), 100, 60,
       rgb + coefficients},
      {"progressive JPEG, one sampling", jpeg_headers(0xC2, 16, 8, 0x11, 3), 16, 8,
       48 * 8 + 3 * 2 * 128},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ImageScan scan(format_of(c.data));
    scan_image_data(scan, bytes_of(c.data), c.data.size());
    EXPECT_EQ(image_decoding_bytes(scan, c.width, c.height), c.bytes);
  }
}

}  // namespace
