#include "image_file.h"

#include "images.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A complete baseline JPEG of a noisy picture, as the slicer writes them.
std::string noisy_jpeg() {
  PixbufPtr image = make_image(40, 24, false, [](int x, int y) {
    return Rgba{static_cast<guint8>(x * 37 ^ y * 11), static_cast<guint8>(x * y),
                static_cast<guint8>(y * 53 + x), 255};
  });
  return jpeg_bytes(image.get());
}

bool truncated(const std::string &bytes) {
  return jpeg_data_is_truncated(reinterpret_cast<const guint8 *>(bytes.data()), bytes.size());
}

TEST(JpegDataIsTruncated, OnlyAStreamThatStopsBeforeItsEnd) {
  const std::string whole = noisy_jpeg();
  // An application segment that holds end-of-image bytes must be skipped,
  // not taken for the end of the stream.
  const std::string with_segment =
      whole.substr(0, 2) + std::string("\xFF\xEF\x00\x06\xFF\xD9\xFF\xD9", 8) + whole.substr(2);
  for (const std::string &stream : {whole, with_segment}) {
    EXPECT_FALSE(truncated(stream));
    EXPECT_FALSE(truncated(stream + "trailing bytes after the end"));
    for (std::size_t length = 3; length < stream.size(); length++)
      ASSERT_TRUE(truncated(stream.substr(0, length))) << "cut at " << length << " of " << stream.size();
  }
}

TEST(JpegDataIsTruncated, OtherDataIsNeverJudged) {
  const std::string cases[] = {"", "\xFF", std::string("\xFF\xD8", 2), "\x89PNG\r\n\x1a\n",
                               "plain text", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6)};
  for (const std::string &data : cases) EXPECT_FALSE(truncated(data)) << data;
}

TEST(LoadImageFile, RefusesATruncatedJpegThatTheLibraryWouldFill) {
  TempDir dir;
  const std::string whole = noisy_jpeg();
  PixbufPtr loaded(load_image_file(dir.write("whole.jpg", whole).c_str()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(gdk_pixbuf_get_width(loaded.get()), 40);

  const std::string half = dir.write("half.jpg", whole.substr(0, whole.size() / 2));
  PixbufPtr by_library(gdk_pixbuf_new_from_file(half.c_str(), nullptr));
  EXPECT_TRUE(by_library) << "the library now refuses it by itself";
  EXPECT_EQ(load_image_file(half.c_str()), nullptr);
  EXPECT_EQ(load_image_file(dir.file("missing.png").c_str()), nullptr);
}

}  // namespace
