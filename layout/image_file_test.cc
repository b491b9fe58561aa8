/*
 * Writes small image files into a temporary directory and checks which of them the loaders return
 * and which they refuse with null. Accepted files are compared with the image library's own
 * decoding or with a known pixel. The refusals cover the format, the completeness of the data, the
 * size and the kind of file.
 */
#include "layout/image_file.h"

#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Loads what the image library itself decodes from the same file, by content
// whatever the name.
TEST(LoadImageFile, PngAndJpegWhateverTheirNames) {
  TempDir dir;
  PixbufPtr image = noisy_image(40, 24, true);
  const std::string files[] = {
      dir.write("a.png", encoded_image(image.get(), "png")),
      dir.write("a.jpg", encoded_image(image.get(), "png")),
      dir.write("b.jpg", jpeg_bytes(image.get())), dir.write("b.png", jpeg_bytes(image.get())),
      dir.write("c", encoded_image(noisy_image(40, 24, false).get(), "png")),
      // What follows the image's end is not read.
      dir.write("d.png", encoded_image(image.get(), "png") + "trailing bytes"),
      dir.write("d.jpg", jpeg_bytes(image.get()) + "trailing bytes"),
      // The decoder skips a stray byte after the start of image.
      dir.write("e.jpg", "\xFF\xD8x" + jpeg_bytes(image.get()).substr(2))};
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    PixbufPtr loaded(load_image_file(path.c_str()));
    ASSERT_TRUE(loaded);
    PixbufPtr expected = load_image(path);
    // Equal lengths must hold first, since memcmp reads that many bytes from both images.
    ASSERT_EQ(gdk_pixbuf_get_byte_length(loaded.get()), gdk_pixbuf_get_byte_length(expected.get()));
    EXPECT_EQ(memcmp(gdk_pixbuf_read_pixels(loaded.get()), gdk_pixbuf_read_pixels(expected.get()),
                     gdk_pixbuf_get_byte_length(loaded.get())),
              0);
  }
}

TEST(LoadImageFile, AnInterlacedPngWhole) {
  TempDir dir;
  const std::string path = dir.write(
      "i.png", png_file(7, 5, 2, true, zlib_compress(png_image_data(7, 5, 3, true, 200))));
  PixbufPtr loaded(load_image_file(path.c_str()));
  ASSERT_TRUE(loaded);
  // The bottom right pixel belongs to the fourth pass, which starts at column 2, row 0 and steps
  // by 4 both ways.
  EXPECT_EQ(pixel_at(loaded.get(), 6, 4), (Rgba{200, 200, 200, 255}));
}

TEST(LoadImageFile, RefusesOtherFormatsThatTheLibraryWouldLoad) {
  TempDir dir;
  PixbufPtr image = noisy_image(40, 24, false);
  for (const char *type : {"bmp", "tiff", "ico"}) {
    SCOPED_TRACE(type);
    const std::string path = dir.write(std::string("image.png"), encoded_image(image.get(), type));
    // Shows that the file is sound, so that the null below comes from its format.
    EXPECT_TRUE(load_image(path)) << "the library reads it";
    EXPECT_EQ(load_image_file(path.c_str()), nullptr);
  }
}

// Every cut of a file, and image data that ends before the last row.
TEST(LoadImageFile, RefusesFilesCutShort) {
  TempDir dir;
  PixbufPtr image = noisy_image(40, 24, true);
  const std::string png_data = png_image_data(7, 5, 3, false, 200);
  const std::string interlaced_data = png_image_data(7, 5, 3, true, 200);
  // Cut before compression, so the compressed stream is well formed and just the rows run out. For
  // the interlaced 7 × 5 image the scan expects 116 bytes over the seven passes; one byte fewer
  // must be enough to refuse it.
  const std::string shortened[] = {
      png_file(7, 5, 2, false, zlib_compress(png_data.substr(0, png_data.size() - 8))),
      png_file(7, 5, 2, true, zlib_compress(interlaced_data.substr(0, interlaced_data.size() - 1))),
  };
  for (const std::string &data : shortened)
    EXPECT_EQ(load_image_file(dir.write("short.png", data).c_str()), nullptr);

  // Cuts all through the file, and each of its last bytes.
  for (const std::string &whole : {encoded_image(image.get(), "png"), jpeg_bytes(image.get())}) {
    ASSERT_TRUE(PixbufPtr(load_image_file(dir.write("whole", whole).c_str())));
    // Steps of 7 bytes, then of 1 once 16 or fewer remain: a file of 100 bytes is cut at 0, 7 and
    // so on to 84, then at 85 up to 99.
    for (std::size_t length = 0; length < whole.size();
         length += length + 16 < whole.size() ? 7 : 1)
      ASSERT_EQ(load_image_file(dir.write("cut", whole.substr(0, length)).c_str()), nullptr)
          << "cut at " << length << " of " << whole.size();
  }
}

TEST(LoadImageFile, RefusesAnImageBeyondTheBoundFromItsHeader) {
  TempDir dir;
  // 16385 × 16384 pixels claimed by the header, without the data for them.
  const std::string path =
      dir.write("large.png", png_file(16385, 16384, 6, false, zlib_compress("")));
  // 16385 × 16384 is 2^28 + 16384, one column of pixels over the bound.
  EXPECT_EQ(load_image_file(path.c_str()), nullptr);
}

TEST(LoadImageFile, OnlyRegularFiles) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_image_file(fifo.c_str()), nullptr);  // without waiting for a writer
  // A directory opens for reading but is not a regular file; the missing file fails at open, the
  // empty one at the first read.
  EXPECT_EQ(load_image_file(dir.path().c_str()), nullptr);
  EXPECT_EQ(load_image_file(dir.file("missing.png").c_str()), nullptr);
  EXPECT_EQ(load_image_file(dir.write("empty.png", "").c_str()), nullptr);
}

TEST(LoadImageFd, ReadsTheWholeFileAndLeavesTheOffset) {
  TempDir dir;
  const std::string path =
      dir.write("a.png", encoded_image(noisy_image(40, 24, true).get(), "png"));
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A read from this offset would miss the PNG signature in the first 8 bytes.
  ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
  PixbufPtr loaded(load_image_fd(fd));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  close(fd);
  EXPECT_EQ(load_image_fd(-1), nullptr);
}

}  // namespace
