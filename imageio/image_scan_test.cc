#include "imageio/image_scan.h"

#include "base/memory.h"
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
      {"GIF89a", ImageFormat::gif},
      {"GIF87a", ImageFormat::gif},
      {"GIF88a", ImageFormat::none},
      {std::string("BM\x36\x00", 4), ImageFormat::bmp},
      {"BA", ImageFormat::none},  // OS/2 bitmap arrays
      {std::string("II*\x00", 4), ImageFormat::tiff},
      {std::string("MM\x00*", 4), ImageFormat::tiff},
      {std::string("II+\x00", 4), ImageFormat::none},           // BigTIFF
      {std::string("\x00\x00\x01\x00", 4), ImageFormat::none},  // ICO
      {"icns", ImageFormat::icns},
      {"RIFF", ImageFormat::none},
      {std::string("RIFF\x10\0\0\0ACON", 12), ImageFormat::ani},
      {std::string("RIFF\x10\0\0\0WAVE", 12), ImageFormat::none},
      {std::string("\0\0\0\x10idsc", 8), ImageFormat::qtif},
      {std::string("\0\0\0\x10idat", 8), ImageFormat::qtif},
      {std::string("\x00\x00\x01\x00\x02\x00", 6), ImageFormat::ico},
      {std::string("\x00\x00\x02\x00\x01\x00", 6), ImageFormat::ico},   // a cursor
      {std::string("\x00\x00\x01\x00\x00\x00", 6), ImageFormat::none},  // no image
      {"P6 4 4 255\n", ImageFormat::pnm},
      {"P1", ImageFormat::pnm},
      {"P7", ImageFormat::none},  // PAM
      {"/* XPM */", ImageFormat::xpm},
      {"#define w 4", ImageFormat::xbm},
      {"/* an XBM */", ImageFormat::xbm},
      {std::string("\x00\x00\x02\x00\x00", 5), ImageFormat::tga},
      {std::string("\x05\x01\x09\x00\x00", 5), ImageFormat::tga},
      {std::string("\x00\x00\x04\x00\x00", 5), ImageFormat::none},
      {"<svg width=\"30000\"", ImageFormat::none},
      {"", ImageFormat::none},
  };
  for (const auto &c : cases) EXPECT_EQ(format_of(c.data), c.format) << c.data;
}

// What scan_image_data hands to the decoder when `data` comes in pieces of
// `piece` bytes, and whether the data is undamaged.
struct Decoded {
  std::string bytes;
  bool undamaged = true;
};
Decoded decoded(const std::string &data, std::size_t piece) {
  ImageScan scan(format_of(data));
  Decoded result;
  for (std::size_t at = 0; at < data.size() && result.undamaged; at += piece)
    result.undamaged = scan_image_data(scan, bytes_of(data) + at, std::min(piece, data.size() - at),
                                       &result.bytes);
  return result;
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
      // A 6 x 4 screen of RGBA, the indexes of the 4 x 2 image and its 10
      // codes twice.
      {"GIF",
       gif_file(
           6, 4, 1, 1, 4, 2, [](int, int) { return 0; }, [](int) { return Rgba{0, 0, 0, 255}; }),
       6, 4, 96 + 8 + std::uint64_t{2} * 10},
      {"TIFF", std::string("II*\0", 4), 10, 10, std::uint64_t{2} * 400},
      {"BMP", "BM", 10, 10, 400 + 40},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ImageScan scan(format_of(c.data));
    scan_image_data(scan, bytes_of(c.data), c.data.size());
    EXPECT_EQ(image_decoding_bytes(scan, c.width, c.height), c.bytes);
  }
}

}  // namespace

namespace {

std::string gif_of(int more_images) {
  return gif_file(
      6, 4, 1, 1, 4, 2, [](int x, int y) { return x + 4 * y; },
      [](int i) { return Rgba{guint8(i), 0, 0, 255}; }, more_images);
}

TEST(ImageScanComplete, AGifFileReachesTheEndOfItsFirstImage) {
  const std::string one = gif_of(0);
  expect_complete_only_whole(one.substr(0, one.size() - 1));  // without its trailer
  // Later images are not needed, and what follows the first is not read.
  const std::string three = gif_of(2);
  EXPECT_TRUE(complete(three.substr(0, one.size() - 1)));
  EXPECT_TRUE(complete(three, 5));
  // Extensions before the image are skipped by their blocks.
  const std::string extension("!\xF9\x04\x01\x00\x00\x00\x00", 8);
  const std::string header = one.substr(0, 13 + 3 * 128);
  expect_complete_only_whole(header + extension +
                             one.substr(header.size(), one.size() - header.size() - 1));
}

TEST(ImageScanComplete, AGifFileThatItsDecoderCannotUseIsNeverComplete) {
  const std::string gif = gif_of(0);
  const std::string header = gif.substr(0, 13 + 3 * 128);
  const std::string cases[] = {
      header + ";",  // the end of the file before any image
      // An image of 65535 x 65535 pixels, beyond the bound.
      header + std::string(",\0\0\0\0\xFF\xFF\xFF\xFF\0\x07\x01\x80\0;", 15),
      // An image of 0 x 2 pixels.
      header + std::string(",\0\0\0\0\0\0\x02\0\0\x07\x01\x80\0;", 15),
      // 4 x 2 pixels whose data is far larger than their codes could be.
      header + std::string(",\0\0\0\0\x04\0\x02\0\0\x07", 11) +
          [] {
            std::string blocks;
            for (int i = 0; i < 400; i++) blocks += "\xFF" + std::string(255, '\x80');
            return blocks;
          }() +
          std::string("\0;", 2),
  };
  for (const std::string &data : cases) EXPECT_FALSE(complete(data)) << data.size();
}

// A GIF file of the 6 x 4 screen of gif_of whose one image of 4 x 2 pixels
// has the compressed `codes` (of 8 bits at first, codes 128 and 129 to clear
// and end) in one sub-block.
std::string gif_of_codes(const std::string &codes) {
  return gif_of(0).substr(0, 13 + 3 * 128) + std::string(",\0\0\0\0\x04\0\x02\0\0\x07", 11) +
         char(codes.size()) + codes + std::string("\0;", 2);
}

// The image's codes must give all of its pixels, counted as its decoder
// counts them: its decoder leaves the rest transparent (or as its buffer
// held them, after a code beyond its table) and says nothing.
TEST(ImageScanComplete, AGifImagesCodesMustGiveAllOfItsPixels) {
  const struct {
    const char *what;
    std::string codes;
    bool complete;
  } cases[] = {
      {"8 pixels", "\x80\x01\x02\x03\x04\x05\x06\x07\x08\x81", true},
      {"8 pixels, without the end code", "\x80\x01\x02\x03\x04\x05\x06\x07\x08", true},
      {"8 pixels and more", "\x80\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x81", true},
      // Code 130, the one the decoder is about to add, gives 2 pixels.
      {"a code of the pixel before and itself", "\x80\x05\x82\x01\x02\x03\x04\x05\x81", true},
      {"codes made after a clear", "\x80\x01\x02\x82\x83\x80\x01\x02\x81", true},
      {"3 pixels, then the end code", "\x80\x01\x02\x03\x81", false},
      {"3 pixels", "\x80\x01\x02\x03", false},
      {"7 pixels, then a code beyond the table", "\x80\x01\x02\x03\x04\x05\x06\x07\xF0", false},
      {"the end code first", "\x81\x01\x02\x03\x04\x05\x06\x07\x08", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string gif = gif_of_codes(c.codes);
    EXPECT_EQ(complete(gif), c.complete);
    EXPECT_EQ(complete(gif, 1), c.complete);
  }
  // A larger image of many clears, cut at 60 % of its codes and closed.
  const std::string whole = gif_file(
      40, 30, 0, 0, 40, 30, [](int x, int y) { return (x * y) % 128; },
      [](int i) { return Rgba{guint8(i), 0, 0, 255}; });
  EXPECT_TRUE(complete(whole));
  EXPECT_FALSE(complete(gif_with_codes_cut(whole, 60)));
}

// Of the extensions before the first image, only the graphic control
// extension (its transparent colour) reaches the decoder: its decoder
// would copy the rest of its data again for each sub-block of a comment
// or any other extension.
TEST(ScanImageData, TheGifDecoderGetsOnlyTheGraphicControlExtension) {
  const std::string one = gif_of(0);
  const std::string header = one.substr(0, 13 + 3 * 128), image = one.substr(header.size());
  const std::string control("!\xF9\x04\x01\x00\x00\x03\x00", 8);
  std::string comment = "!\xFE";
  for (int i = 0; i < 300; i++) comment += "\xFF" + std::string(255, 'c');
  comment += '\0';
  const std::string application("!\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  const std::string plain_text =
      "!\x01\x0C" + std::string(12, '\0') + std::string("\x05hello\0", 7);
  const std::string unknown("!\x42\x02xy\0", 6);
  const struct {
    const char *what;
    std::string file, decoded;
  } cases[] = {
      {"a comment", header + comment + image, one},
      {"an application extension", header + application + image, one},
      {"a plain-text extension", header + plain_text + image, one},
      {"an extension of an unknown label", header + unknown + image, one},
      {"a graphic control extension", header + control + image, header + control + image},
      {"all of them", header + comment + control + application + plain_text + image,
       header + control + image},
  };
  for (const auto &c : cases)
    for (std::size_t piece : {1, 7, 1000, 1000000}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Decoded result = decoded(c.file, piece);
      EXPECT_TRUE(result.undamaged);
      EXPECT_EQ(result.bytes, c.decoded);
    }
}

// The decoder gets the first image whole and the trailer after it, however
// the file comes, or nothing when it stops short.
TEST(ScanImageData, TheGifDecoderGetsTheFirstImageInOnePiece) {
  const std::string one = gif_of(0), three = gif_of(2);
  for (std::size_t piece : {1, 7, 100, 100000}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(decoded(three, piece).bytes, one);
    EXPECT_EQ(decoded(one.substr(0, one.size() - 3), piece).bytes, "");
  }
}

// A JPEG stream coded with Huffman codes reaches its decoder whole, as it
// comes from its frame header on, and none of it when it stops before; of
// one coded arithmetically nothing, as it is decoded from the whole file,
// whose end the scan still finds.
TEST(ScanImageData, AnArithmeticJpegStreamIsLeftToTheWholeFile) {
  PixbufPtr image = noisy_image(40, 30, false);
  const std::string huffman = progressive_jpeg(image.get());
  for (std::size_t piece : {1, 7, 100, 100000}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(decoded(huffman, piece).bytes, huffman);
    EXPECT_EQ(decoded(huffman.substr(0, huffman.find("\xFF\xC2")), piece).bytes, "");
    for (const bool progressive : {false, true}) {
      SCOPED_TRACE(progressive);
      const std::string arithmetic = arithmetic_jpeg(image.get(), progressive);
      const std::size_t frame = arithmetic.find(progressive ? "\xFF\xCA" : "\xFF\xC9");
      ASSERT_NE(frame, std::string::npos);
      ImageScan scan(ImageFormat::jpeg);
      std::string handed;
      for (std::size_t at = 0; at < arithmetic.size(); at += piece)
        ASSERT_TRUE(scan_image_data(scan, bytes_of(arithmetic) + at,
                                    std::min(piece, arithmetic.size() - at), &handed));
      EXPECT_TRUE(image_scan_complete(scan));
      EXPECT_TRUE(image_scan_needs_whole_file(scan));
      EXPECT_EQ(image_scan_size(scan).width, 40u);
      EXPECT_EQ(image_scan_size(scan).height, 30u);
      EXPECT_EQ(handed, "");
    }
  }
  ImageScan scan(ImageFormat::jpeg);
  ASSERT_TRUE(scan_image_data(scan, bytes_of(huffman), huffman.size()));
  EXPECT_FALSE(image_scan_needs_whole_file(scan));
}

// Ancillary chunks but the transparency chunk never reach the decoder once
// the header has passed; the rest does, byte for byte.
TEST(ScanImageData, ThePngDecoderGetsNoChunkThatLeavesThePixelsAlone) {
  const std::string data = zlib_compress(png_image_data(3, 2, 3, false, 9));
  const std::string text =
      png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(100000, 'x'));
  const std::string own = png_chunk("prIv", std::string(70000, '\0'));
  const std::string transparency = png_chunk("tRNS", std::string("\0\x01\0\x02\0\x03", 6));
  const std::string plain = png_file(3, 2, 2, false, data);
  const std::string header = plain.substr(0, 8 + 25);
  const std::string rest = plain.substr(header.size());
  const struct {
    const char *what;
    std::string file, decoded;
  } cases[] = {
      {"plain", plain, plain},
      {"text and a private chunk", header + text + own + rest, plain},
      {"transparency", header + transparency + text + rest, header + transparency + rest},
      // Before the header every chunk goes on, for the decoder to refuse.
      {"a chunk before the header", plain.substr(0, 8) + own + plain.substr(8),
       plain.substr(0, 8) + own + plain.substr(8)},
      // A type that is not four letters is the decoder's to refuse too.
      {"a chunk of a bad type", header + png_chunk("a1b2", "x") + rest,
       header + png_chunk("a1b2", "x") + rest},
  };
  for (const auto &c : cases)
    for (std::size_t piece : {1, 3, 8, 65536}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Decoded result = decoded(c.file, piece);
      EXPECT_TRUE(result.undamaged);
      EXPECT_EQ(result.bytes, c.decoded);
    }
}

TEST(JpegScanLimit, AsManyAsTwoToThe30PixelPassesAllowWithinItsLimits) {
  const struct {
    std::uint64_t pixels, scans;
  } cases[] = {
      {0, 500},
      {std::uint64_t{64} * 64, 500},
      {std::uint64_t{1} << 21, 500},  // 2048 x 1024: 512 passes
      {std::uint64_t{1} << 22, 256},  // 2048 x 2048
      {std::uint64_t{1} << 24, 64},   // 4096 x 4096
      {std::uint64_t{1} << 26, 24},   // 8192 x 8192: 16 passes
      {std::uint64_t{1} << 28, 24},   // 16384 x 16384
  };
  for (const auto &c : cases) EXPECT_EQ(jpeg_scan_limit(c.pixels), c.scans) << c.pixels;
}

// A scan header of a stream whose frame has the components 1, 2 and 3.
std::string scan_header(const std::vector<int> &components, int first, int last, int high,
                        int low) {
  std::string header{'\xFF', '\xDA', 0, char(6 + 2 * components.size()), char(components.size())};
  for (int c : components) header += std::string{char(c), 0};
  return header + std::string{char(first), char(last), char(high << 4 | low)};
}

// Scans that each give a progressive stream's decoder one bit of one
// coefficient anew, after one of all DC coefficients: as many as 3 x 63 x 14.
std::vector<std::string> progressive_scans(std::size_t count) {
  std::vector<std::string> scans = {scan_header({1, 2, 3}, 0, 0, 0, 0)};
  for (int k = 1; k < 64; k++)
    for (int c = 1; c <= 3; c++)
      for (int bit = 13; bit >= 0; bit--)
        if (scans.size() < count)
          scans.push_back(scan_header({c}, k, k, bit == 13 ? 0 : bit + 1, bit));
  return scans;
}

// The BMP decoder holds its information header and every byte before the
// pixels whole, as large as the file's header says: sizes that it does not
// read and offsets beyond the bound are refused before it sees them.
TEST(ImageScanComplete, ABmpHeaderMustBeOneItsDecoderReads) {
  const std::string file = bmp_header(4, 2);
  auto with = [&file](std::size_t at, guint32 value) {
    std::string changed = file;
    for (int i = 0; i < 4; i++) changed[at + i] = char(value >> (8 * i));
    return changed;
  };
  const struct {
    std::string data;
    bool undamaged;
  } cases[] = {
      {file, true},
      {with(14, 124), true},
      {with(14, 12), true},
      {with(14, 52), false},
      {with(14, 0xFFFFFFF0), false},
      {with(10, 14 + 40 + (16 << 20)), true},
      {with(10, 0xFFFFFF00), false},
      // Colour tables of 1-bit pixels: 2 colours at most, however the
      // count is read.
      {with(28, 1), true},
      {with(28, 1).substr(0, 46) + std::string("\x02\0\0\0", 4), true},
      {with(28, 1).substr(0, 46) + std::string("\x03\0\0\0", 4), false},
      {with(28, 1).substr(0, 46) + std::string("\x0B\x32\x5C\xEE", 4), false},
  };
  for (const auto &c : cases) {
    ImageScan scan(format_of(c.data));
    EXPECT_EQ(scan_image_data(scan, bytes_of(c.data), c.data.size()), c.undamaged);
  }
}

// Scans beyond the limit are refused as they come, before the decoder gets
// them; up to it, they pass.
TEST(ImageScanComplete, AJpegStreamOfMoreScansThanItsLimitIsRefused) {
  for (guint16 side : {64, 4096, 8192}) {
    SCOPED_TRACE(side);
    const std::uint64_t limit = jpeg_scan_limit(std::uint64_t{side} * side);
    const std::string frame = jpeg_headers(0xC2, side, side, 0x22, 1);
    std::string stream = frame.substr(0, frame.size() - 10);  // without its scan
    const std::vector<std::string> scans = progressive_scans(limit + 1);
    for (std::uint64_t n = 0; n < limit; n++) stream += scans[n];
    ImageScan scan(format_of(stream));
    EXPECT_TRUE(scan_image_data(scan, bytes_of(stream), stream.size()));
    EXPECT_FALSE(scan_image_data(scan, bytes_of(scans[limit]), scans[limit].size()));
  }
}

// Scans of a progressive stream as libjpeg's decoder takes them, and the
// ones that it refuses or warns of.
TEST(ImageScanComplete, AProgressiveJpegStreamsScansMustGiveBitsAnew) {
  const std::string dc = scan_header({1, 2, 3}, 0, 0, 0, 1);
  const std::string ac = scan_header({1}, 1, 63, 0, 0);
  const struct {
    const char *what;
    std::vector<std::string> scans;
    bool follows;
  } cases[] = {
      {"DC, its refinement, AC", {dc, scan_header({1, 2, 3}, 0, 0, 1, 0), ac}, true},
      {"a component's DC alone", {scan_header({2}, 0, 0, 0, 0)}, true},
      {"a repeated scan", {dc, ac, ac}, false},
      {"a repeated refinement",
       {dc, scan_header({1, 2, 3}, 0, 0, 1, 0), scan_header({1, 2, 3}, 0, 0, 1, 0)},
       false},
      {"AC before DC", {ac}, false},
      {"a refinement of a bit not yet given", {dc, scan_header({1}, 1, 63, 1, 0)}, false},
      {"a refinement of two bits",
       {scan_header({1, 2, 3}, 0, 0, 0, 2), scan_header({1, 2, 3}, 0, 0, 2, 0)},
       false},
      {"DC and AC in one band", {scan_header({1, 2, 3}, 0, 5, 0, 0)}, false},
      {"AC of two components", {dc, scan_header({1, 2}, 1, 63, 0, 0)}, false},
      {"a component the frame lacks", {scan_header({4}, 0, 0, 0, 0)}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string frame = jpeg_headers(0xC2, 64, 64, 0x22, 1);
    std::string stream = frame.substr(0, frame.size() - 10);
    for (const std::string &scan : c.scans) stream += scan;
    ImageScan scan(format_of(stream));
    EXPECT_EQ(scan_image_data(scan, bytes_of(stream), stream.size()), c.follows);
  }
}

}  // namespace
