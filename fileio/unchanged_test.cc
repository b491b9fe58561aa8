/*
 * Checks file_holds_image with a 9 × 7 gradient and a table of files that do or do not hold it.
 * The files come from the encoder at various settings, from altering a good PNG as a string (a
 * chunk put in, a CRC changed, the end cut off, a byte added), or are no image at all. The loop
 * writes each to disk, opens it and compares the answer with the table.
 */
#include "fileio/unchanged.h"

#include "base/fd_io.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// A 9 × 7 opaque gradient; the pixel at index `changed_pixel` (y × 9 + x),
// when there is one, differs in blue.
PixbufPtr gradient(bool alpha, int changed_pixel = -1) {
  // The largest values are 8 × 20 = 160 and 6 × 30 = 180, so both fit a byte. Index 40 is x = 4, y
  // = 4, and -1 matches no pixel.
  return make_image(9, 7, alpha, [changed_pixel](int x, int y) {
    return Rgba{guint8(x * 20), guint8(y * 30), guint8(y * 9 + x == changed_pixel ? 1 : 0), 255};
  });
}

// A chunk put in after the header.
std::string with_chunk(const std::string &png, const std::string &type, const std::string &data) {
  // IHDR ends at 33: 8 bytes of signature, 12 of length, type and CRC, and 13 of body.
  return png.substr(0, 33) + png_chunk(type, data) + png.substr(33);
}

// The PNG with the CRC of its first chunk of `type` changed.
std::string with_broken_crc(std::string png, const char *type) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = read_be32(reinterpret_cast<const guint8 *>(&png[at]));
    if (png.compare(at + 4, 4, type) == 0) {
      // The CRC comes after 8 bytes of length and type and then the body; flipping one bit of it
      // is enough to make it wrong.
      png[at + 8 + length] ^= 0x20;
      return png;
    }
    at += 12 + length;
  }
  // A missing chunk stops the test instead of handing back an unaltered PNG.
  throw std::runtime_error(std::string("no chunk ") + type);
}

TEST(FileHoldsImage, SamePixelsAndKindForPngTheSameBytesForTheRest) {
  PixbufPtr rgb = gradient(false);
  PixbufPtr rgba = gradient(true);
  const std::string png = encoded_image(rgb.get(), "png");
  const std::string jpeg = encoded_image(rgb.get(), "jpeg", {{"quality", "99"}});
  const struct {
    const char *what;
    std::string file;
    const char *type;
    bool holds;
  } cases[] = {
      {"the same PNG", png, "png", true},
      {"the same pixels, compressed harder",
       encoded_image(rgb.get(), "png", {{"compression", "9"}}), "png", true},
      {"the same pixels, compressed least", encoded_image(rgb.get(), "png", {{"compression", "0"}}),
       "png", true},
      {"one pixel differs", encoded_image(gradient(false, 40).get(), "png"), "png", false},
      {"an alpha channel that the piece lacks", encoded_image(rgba.get(), "png"), "png", false},
      {"a text chunk", encoded_image(rgb.get(), "png", {{"tEXt::Title", "x"}}), "png", false},
      {"a gamma chunk", with_chunk(png, "gAMA", std::string("\0\0\xB1\x8F", 4)), "png", false},
      {"no end chunk", png.substr(0, png.size() - 12), "png", false},
      {"a broken CRC in IHDR", with_broken_crc(png, "IHDR"), "png", false},
      {"a broken CRC in sBIT", with_broken_crc(png, "sBIT"), "png", false},
      {"a broken CRC in IDAT", with_broken_crc(png, "IDAT"), "png", false},
      {"a broken CRC in IEND", with_broken_crc(png, "IEND"), "png", false},
      {"bytes after the end", png + "x", "png", false},
      {"no PNG at all", "not an image", "png", false},
      {"a JPEG where a PNG goes", jpeg, "png", false},
      {"the same JPEG", jpeg, "jpeg", true},
      {"a JPEG of another quality", encoded_image(rgb.get(), "jpeg", {{"quality", "90"}}), "jpeg",
       false},
      {"an empty file", "", "jpeg", false},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("piece", c.file);
    const int fd = open(path.c_str(), O_RDONLY);
    char quality_key[] = "quality", quality_value[] = "99";
    char *keys[] = {quality_key, nullptr}, *values[] = {quality_value, nullptr};
    const bool jpeg_type = std::string(c.type) == "jpeg";
    // JPEG is compared by encoding again, so its options must be those that made `jpeg`; PNG needs
    // none, as its pixels are compared. The bytes start out null, so nothing encoded is carried
    // over between cases.
    ImageToSave image{rgb.get(), c.type, jpeg_type ? keys : nullptr, jpeg_type ? values : nullptr,
                      nullptr};
    EXPECT_EQ(file_holds_image(fd, off_t(c.file.size()), &image), c.holds);
    close(fd);
  }
}

}  // namespace
