/*
 * Checks file_holds_image on real files: PNGs that must match by pixels and by kind of chunks, and
 * JPEGs that must match byte for byte. The helpers build a small picture, encode it and splice in
 * extra chunks.
 */
#include "unchanged.h"

#include "temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// Pixels are numbered row by row, 9 to a row, so changed_pixel 40 is x 4, y 4, whose blue value
// becomes 1 instead of 0. The default -1 matches no pixel. Alpha is fully opaque, so the two kinds
// differ in the channel alone and not in colour.
PixbufPtr gradient(bool alpha, int changed_pixel = -1) {
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 9, 7));
  const int channels = gdk_pixbuf_get_n_channels(image.get());
  guint8 *pixels = gdk_pixbuf_get_pixels(image.get());
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 9; x++) {
      guint8 *p = pixels + y * gdk_pixbuf_get_rowstride(image.get()) + x * channels;
      p[0] = guint8(x * 20);
      p[1] = guint8(y * 30);
      p[2] = guint8(y * 9 + x == changed_pixel ? 1 : 0);
      if (alpha) p[3] = 255;
    }
  return image;
}

std::string encoded(GdkPixbuf *image, const char *type, const char *key = nullptr,
                    const char *value = nullptr) {
  gchar *bytes = nullptr;
  gsize size = 0;
  // The options are pairs ended by a null key, so a null `key` ends the list at once.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(image, &bytes, &size, type, nullptr, key, value, nullptr));
  std::string data(bytes, size);
  g_free(bytes);
  return data;
}

// A chunk put in after the header; its checksum is not looked at.
std::string with_chunk(const std::string &png, const std::string &type, const std::string &data) {
  const guint32 length = data.size();
  const std::string chunk = std::string{char(length >> 24), char(length >> 16), char(length >> 8),
                                        char(length)} + type + data + "CRC!";
  // The signature takes 8 bytes and the IHDR chunk 25 (12 of frame and 13 of data), so the new
  // chunk goes in at byte 33.
  return png.substr(0, 33) + chunk + png.substr(33);
}

// Recompressed PNGs must still match, while a JPEG of another quality must not. Cutting 12 bytes
// off the PNG removes exactly its empty IEND chunk.
TEST(FileHoldsImage, SamePixelsAndKindForPngTheSameBytesForTheRest) {
  PixbufPtr rgb = gradient(false);
  PixbufPtr rgba = gradient(true);
  const std::string png = encoded(rgb.get(), "png");
  const std::string jpeg = encoded(rgb.get(), "jpeg", "quality", "99");
  const struct {
    const char *what;
    std::string file;
    const char *type;
    bool holds;
  } cases[] = {
      {"the same PNG", png, "png", true},
      {"the same pixels, compressed harder", encoded(rgb.get(), "png", "compression", "9"), "png",
       true},
      {"the same pixels, compressed least", encoded(rgb.get(), "png", "compression", "0"), "png",
       true},
      {"one pixel differs", encoded(gradient(false, 40).get(), "png"), "png", false},
      {"an alpha channel that the piece lacks", encoded(rgba.get(), "png"), "png", false},
      {"a text chunk", encoded(rgb.get(), "png", "tEXt::Title", "x"), "png", false},
      {"a gamma chunk", with_chunk(png, "gAMA", std::string("\0\0\xB1\x8F", 4)), "png", false},
      {"no end chunk", png.substr(0, png.size() - 12), "png", false},
      {"bytes after the end", png + "x", "png", false},
      {"no PNG at all", "not an image", "png", false},
      {"a JPEG where a PNG goes", jpeg, "png", false},
      {"the same JPEG", jpeg, "jpeg", true},
      {"a JPEG of another quality", encoded(rgb.get(), "jpeg", "quality", "90"), "jpeg", false},
      {"an empty file", "", "jpeg", false},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("piece", c.file);
    const int fd = open(path.c_str(), O_RDONLY);
    char quality_key[] = "quality", quality_value[] = "99";
    char *keys[] = {quality_key, nullptr}, *values[] = {quality_value, nullptr};
    // The JPEG must be encoded with the same quality, 99, as the file in the table, or equal
    // pixels would give other bytes.
    const bool jpeg_type = std::string(c.type) == "jpeg";
    ImageToSave image{rgb.get(), c.type, jpeg_type ? keys : nullptr, jpeg_type ? values : nullptr,
                      nullptr};
    EXPECT_EQ(file_holds_image(fd, off_t(c.file.size()), &image), c.holds);
    close(fd);
  }
}

}  // namespace
