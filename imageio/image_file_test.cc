#include "imageio/image_file.h"

#include "base/memory.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

// The file loads, and holds what the image library itself decodes of it.
void expect_loads_as_the_library_does(const std::string &path) {
  PixbufPtr loaded(load_image_file(path.c_str()));
  ASSERT_TRUE(loaded);
  PixbufPtr expected = load_image_if_whole(path);
  ASSERT_TRUE(expected) << "the library reads it";
  ASSERT_EQ(gdk_pixbuf_get_width(loaded.get()), gdk_pixbuf_get_width(expected.get()));
  ASSERT_EQ(gdk_pixbuf_get_byte_length(loaded.get()), gdk_pixbuf_get_byte_length(expected.get()));
  EXPECT_EQ(memcmp(gdk_pixbuf_read_pixels(loaded.get()), gdk_pixbuf_read_pixels(expected.get()),
                   gdk_pixbuf_get_byte_length(loaded.get())),
            0);
}

// What the image library's loader of `type` makes of the bytes given at once,
// or null.
PixbufPtr decode_at_once(const char *type, const std::string &bytes) {
  const LoaderPtr loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) return nullptr;  // the library has no loader of it
  const bool decoded = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guint8 *>(bytes.data()), bytes.size(), nullptr);
  if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !decoded) return nullptr;
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return PixbufPtr(image ? GDK_PIXBUF(g_object_ref(image)) : nullptr);
}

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
    expect_loads_as_the_library_does(path);
  }
}

TEST(LoadImageFile, AnInterlacedPngWhole) {
  TempDir dir;
  const std::string path = dir.write(
      "i.png", png_file(7, 5, 2, true, zlib_compress(png_image_data(7, 5, 3, true, 200))));
  PixbufPtr loaded(load_image_file(path.c_str()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(pixel_at(loaded.get(), 6, 4), (Rgba{200, 200, 200, 255}));
}

// Each decoded as the image library itself decodes the file: GIF its first
// image on its screen, TIFF its first page.
TEST(LoadImageFile, GifTiffAndBmpAsTheLibraryDecodesThem) {
  TempDir dir;
  PixbufPtr rgb = noisy_image(40, 24, false), rgba = noisy_image(40, 24, true);
  const auto index = [](int x, int y) { return (x * 7 + y * 3) % 128; };
  const auto palette = [](int i) {
    return Rgba{guint8(i * 2), guint8(255 - i), guint8(i * 5), 255};
  };
  const struct {
    const char *what;
    std::string bytes;
  } files[] = {
      {"BMP", encoded_image(rgb.get(), "bmp")},
      {"TIFF", encoded_image(rgb.get(), "tiff")},
      {"TIFF with alpha", encoded_image(rgba.get(), "tiff")},
      {"TIFF of one strip", tiff_file(3, 2, std::string(18, '\x40'))},
      {"GIF", gif_file(40, 24, 0, 0, 40, 24, index, palette)},
      {"GIF of three images", gif_file(40, 24, 0, 0, 40, 24, index, palette, 2)},
      {"GIF whose image is smaller than its screen",
       gif_file(40, 24, 5, 3, 20, 10, index, palette)},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(file.what);
    expect_loads_as_the_library_does(dir.write("image.png", file.bytes));
  }
  // The first image of a GIF, where it lies on its screen; the rest of the
  // screen transparent.
  PixbufPtr gif(load_image_file(
      dir.write("small.gif", gif_file(40, 24, 5, 3, 20, 10, index, palette, 1)).c_str()));
  ASSERT_TRUE(gif);
  EXPECT_EQ(pixel_at(gif.get(), 5 + 7, 3 + 2), palette(index(7, 2)));
  EXPECT_EQ(pixel_at(gif.get(), 4, 3), (Rgba{0, 0, 0, 0}));
}

// The other formats of the image library's own loaders, whatever their
// names: icons and cursors, PNM (binary and text), XPM, XBM, TGA, and the
// images that animated cursors (ANI) and QuickTime images (QTIF) hold.
TEST(LoadImageFile, TheOtherFormatsOfTheLibrarysLoadersAsTheyDecodeThem) {
  TempDir dir;
  PixbufPtr rgb = noisy_image(40, 24, false), rgba = noisy_image(40, 24, true);
  const auto index = [](int x, int y) { return (x * 7 + y * 3) % 128; };
  const auto palette = [](int i) {
    return Rgba{guint8(i * 2), guint8(255 - i), guint8(i * 5), 255};
  };
  std::string cursor = encoded_image(rgba.get(), "ico");
  cursor[2] = 2;
  // Compared with the library's loader of each format given all the bytes
  // at once: its reader of whole files can't tell XBM and TGA without their
  // names, and reads a QTIF file's data atom short.
  const struct {
    const char *type;
    std::string bytes;
  } files[] = {
      {"ico", encoded_image(rgba.get(), "ico")},
      {"ico", encoded_image(rgba.get(), "ico", {{"depth", "24"}})},
      {"ico", cursor},
      {"pnm", ppm_file(rgb.get())},
      {"pnm", "P5 3 2 255\n" + std::string("\x10\x20\x30\x40\x50\x60", 6)},
      {"pnm", "P4 10 2\n" + std::string("\xA5\x80\x0F\x40", 4)},
      {"pnm", "P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  9 9 9\n"},
      {"pnm", "P1\n3 2\n1 0 1\n0 1 0\n"},
      {"xpm", xpm_file(40, 24, index, palette)},
      {"xbm", xbm_file(40, 24, [](int x, int y) { return ((x ^ y) & 1) != 0; })},
      {"tga", tga_file(rgb.get())},
      {"tga", tga_file(rgba.get())},
      // Mac OS icons of the loader's own code, uncompressed, and of PNG.
      {"icns", icns_file({{"is32", std::string(std::size_t{16} * 16 * 4, '\x70')},
                          {"s8mk", std::string(std::size_t{16} * 16, '\xC0')}})},
      {"icns", icns_file({{"is32", std::string(std::size_t{16} * 16 * 4, '\x70')},
                          {"s8mk", std::string(std::size_t{16} * 16, '\xC0')},
                          {"ic08", encoded_image(noisy_image(256, 256, true).get(), "png")}})},
      // The image that an animated cursor or a QuickTime image holds.
      {"ani", ani_file(encoded_image(rgba.get(), "ico"))},
      {"qtif", qtif_file(encoded_image(rgba.get(), "png"))},
      {"qtif", qtif_file(jpeg_bytes(rgb.get()))},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(std::string(file.type) + " of " + std::to_string(file.bytes.size()) + " bytes");
    PixbufPtr loaded(load_image_file(dir.write("image.png", file.bytes).c_str()));
    PixbufPtr expected = decode_at_once(file.type, file.bytes);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(expected) << "the library reads it";
    EXPECT_TRUE(image_is(loaded.get(), gdk_pixbuf_get_width(expected.get()),
                         gdk_pixbuf_get_height(expected.get()),
                         [&](int x, int y) { return pixel_at(expected.get(), x, y); }));
  }
}

// What an animated cursor, a QuickTime image or a Mac OS icon's large icon
// holds is loaded only when it is whole, within the file, and of a format of
// these loaders: the QTIF and ICNS loaders hand it to any loader of the
// system (the SVG renderer's too), and the ANI loader an icon that comes
// before its header.
TEST(LoadImageFile, AniQtifAndIcnsFilesHoldOnlyWholeImagesOfTheseFormats) {
  TempDir dir;
  PixbufPtr image = noisy_image(16, 16, true);
  const std::string ico = encoded_image(image.get(), "ico"),
                    png = encoded_image(image.get(), "png");
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
      "height=\"16\"/></svg>\n";
  std::string icon_first = ani_file(ico);
  // The list of frames moved before the header.
  const std::size_t header = icon_first.find("anih"), list = icon_first.find("LIST");
  icon_first = icon_first.substr(0, header) + icon_first.substr(list) +
               icon_first.substr(header, list - header);
  const struct {
    const char *name;
    std::string bytes;
  } files[] = {
      {"svg.qtif", qtif_file(svg)},
      {"qtif.qtif", qtif_file(qtif_file(png))},
      {"cut.qtif", qtif_file(png).substr(0, 94 + png.size() / 2)},
      {"png.ani", ani_file(png)},
      {"icon-first.ani", icon_first},
      {"cut.ani", ani_file(ico).substr(0, 100)},
      // A Mac OS icon's large icon goes to any loader: only a whole PNG
      // within the bound.
      {"svg.icns", icns_file({{"ic08", svg}})},
      {"cut.icns", icns_file({{"ic08", png.substr(0, png.size() - 1)}})},
      {"large.icns", icns_file({{"ic09", png_file(20000, 20000, 6, false, zlib_compress(""))}})},
      {"short.icns", icns_file({{"ic08", png}}).substr(0, 40)},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(file.name);
    errno = 0;
    EXPECT_EQ(load_image_file(dir.write(file.name, file.bytes).c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  // Where librsvg adds its loader of SVG, the library's loaders would have
  // it draw these.
  if (PixbufPtr(decode_at_once("svg", svg))) {
    EXPECT_TRUE(decode_at_once("qtif", qtif_file(svg))) << "the library loads it";
    EXPECT_TRUE(decode_at_once("icns", icns_file({{"ic08", svg}}))) << "the library loads it";
  }
}

// Progressive streams as libjpeg, GIMP (libjpeg's own progression) and
// other encoders write them, with scripts of many scans, up to the limit.
TEST(LoadImageFile, ProgressiveJpegStreamsOfTheirEncodersScans) {
  TempDir dir;
  PixbufPtr image = noisy_image(64, 48, false);
  // DC first, then each component's coefficients in bands, each band in two
  // steps of successive approximation: 1 + 3 x 4 x 2 + 3 = 28 scans.
  std::vector<JpegScan> bands = {{{0, 1, 2}, 0, 0, 0, 1}};
  for (int component = 0; component < 3; component++)
    for (const auto &band : {std::pair<int, int>{1, 5}, {6, 14}, {15, 35}, {36, 63}})
      bands.push_back({{component}, band.first, band.second, 0, 1});
  for (int component = 0; component < 3; component++)
    for (const auto &band : {std::pair<int, int>{1, 5}, {6, 14}, {15, 35}, {36, 63}})
      bands.push_back({{component}, band.first, band.second, 1, 0});
  bands.push_back({{0, 1, 2}, 0, 0, 1, 0});
  // Spectral selection alone, one scan per luma coefficient: 1 + 63 + 2.
  std::vector<JpegScan> coefficients = {{{0, 1, 2}, 0, 0, 0, 0}};
  for (int k = 1; k < 64; k++) coefficients.push_back({{0}, k, k, 0, 0});
  coefficients.push_back({{1}, 1, 63, 0, 0});
  coefficients.push_back({{2}, 1, 63, 0, 0});
  const struct {
    const char *what;
    std::string bytes;
  } streams[] = {
      {"libjpeg's progression", progressive_jpeg(image.get())},
      {"28 scans of bands", progressive_jpeg(image.get(), bands)},
      {"66 scans of one coefficient each", progressive_jpeg(image.get(), coefficients)},
  };
  for (const auto &stream : streams) {
    SCOPED_TRACE(stream.what);
    expect_loads_as_the_library_does(dir.write("p.jpg", stream.bytes));
  }
}

// Streams coded arithmetically, larger than a read, so that they arrive in
// pieces: given to its loader in pieces, the image library decoded them
// wrongly or refused them (and a cut one made it spin).
TEST(LoadImageFile, ArithmeticJpegStreamsAsTheLibraryDecodesThem) {
  TempDir dir;
  PixbufPtr image = noisy_image(400, 300, false);
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const std::string stream = arithmetic_jpeg(image.get(), progressive);
    ASSERT_GT(stream.size(), std::size_t{65536});
    expect_loads_as_the_library_does(dir.write("a.jpg", stream));
  }
}

// What the image library's JPEG loader lets pass but libjpeg warns of:
// scan data that stops at a marker before the image's end, and a scan that
// refines what no scan before it gave.
TEST(LoadImageFile, RefusesJpegStreamsWithDataMissing) {
  TempDir dir;
  const std::string whole = jpeg_bytes(noisy_image(64, 48, false).get());
  const std::size_t scan = whole.find("\xFF\xDA");
  const std::size_t data =
      scan + 2 + (std::size_t(guint8(whole[scan + 2])) << 8 | guint8(whole[scan + 3]));
  const std::size_t end = whole.size() - 2;
  const std::string cut = whole.substr(0, data + (end - data) * 6 / 10) + "\xFF\xD9";
  ASSERT_TRUE(load_image(dir.write("cut.jpg", cut))) << "the library loads it";
  EXPECT_EQ(load_image_file(dir.file("cut.jpg").c_str()), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // libjpeg's progression without its first scan of luma coefficients 1 to
  // 5, of which a later scan refines the next bit.
  const std::string progressive = progressive_jpeg(noisy_image(64, 48, false).get());
  const std::pair<std::size_t, std::size_t> luma = jpeg_scan_spans(progressive).at(1);
  const std::string refined_first =
      progressive.substr(0, luma.first) + progressive.substr(luma.second);
  ASSERT_TRUE(load_image(dir.write("refined.jpg", refined_first))) << "the library loads it";
  EXPECT_EQ(load_image_file(dir.file("refined.jpg").c_str()), nullptr);
}

std::string first_gif_image(const std::string &gif) { return gif.substr(0, gif.size() - 1); }

// Every cut of a file, and image data that ends before the last row.
TEST(LoadImageFile, RefusesFilesCutShort) {
  TempDir dir;
  PixbufPtr image = noisy_image(40, 24, true);
  const std::string png_data = png_image_data(7, 5, 3, false, 200);
  const std::string interlaced_data = png_image_data(7, 5, 3, true, 200);
  const std::string shortened[] = {
      png_file(7, 5, 2, false, zlib_compress(png_data.substr(0, png_data.size() - 8))),
      png_file(7, 5, 2, true, zlib_compress(interlaced_data.substr(0, interlaced_data.size() - 1))),
  };
  for (const std::string &data : shortened)
    EXPECT_EQ(load_image_file(dir.write("short.png", data).c_str()), nullptr);

  // Cuts all through the file, and each of its last bytes; a sequential
  // JPEG stream loads without its end marker (below).
  const auto index = [](int x, int y) { return (x + y) % 128; };
  const auto palette = [](int i) { return Rgba{guint8(i), 0, 0, 255}; };
  const struct {
    std::string bytes;
    std::size_t end_marker;  // bytes of it that may be missing
  } files[] = {
      {encoded_image(image.get(), "png"), 0},
      {jpeg_bytes(image.get()), 2},
      {progressive_jpeg(image.get()), 0},
      // A GIF up to the end of its first image, which is all that is read.
      {first_gif_image(gif_file(40, 24, 0, 0, 40, 24, index, palette)), 0},
      {encoded_image(image.get(), "bmp"), 0},
      {encoded_image(image.get(), "tiff"), 0},
      {tiff_file(3, 2, std::string(18, '\x40')), 0},
      {encoded_image(image.get(), "ico"), 0},
      {encoded_image(image.get(), "ico", {{"depth", "24"}}), 0},
      {ppm_file(image.get()), 0},
      {tga_file(image.get()), 0},
      // What follows the last row's string, and the bits' closing brace.
      {xpm_file(40, 24, index, palette), 4},
      {xbm_file(40, 24, [](int x, int y) { return x < y; }), 2},
  };
  for (const auto &file : files) {
    const std::string &whole = file.bytes;
    SCOPED_TRACE(whole.substr(0, 4));
    ASSERT_TRUE(PixbufPtr(load_image_file(dir.write("whole", whole).c_str())));
    for (std::size_t length = 0; length < whole.size() - file.end_marker;
         length += length + 16 < whole.size() ? 7 : 1)
      ASSERT_EQ(load_image_file(dir.write("cut", whole.substr(0, length)).c_str()), nullptr)
          << "cut at " << length << " of " << whole.size();
  }
}

// A JPEG stream of one sequential scan whose data reaches its last MCU row
// loads without its end marker, as the image library's loader loads it
// (given the data, and then told that there is no more); a
// progressive one, or one coded arithmetically, does not: cut between two
// scans, a progressive stream can't be told from a whole one.
TEST(LoadImageFile, ASequentialJpegStreamWithoutItsEndMarker) {
  TempDir dir;
  PixbufPtr image = noisy_image(40, 24, false);
  const std::string sequential = jpeg_bytes(image.get());
  for (std::size_t missing : {1, 2}) {
    SCOPED_TRACE(missing);
    const std::string cut = sequential.substr(0, sequential.size() - missing);
    PixbufPtr loaded(load_image_file(dir.write("s.jpg", cut).c_str()));
    const LoaderPtr loader(gdk_pixbuf_loader_new_with_type("jpeg", nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guint8 *>(cut.data()),
                                        cut.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader.get(), nullptr));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(image_is(loaded.get(), 40, 24, [&](int x, int y) {
      return pixel_at(gdk_pixbuf_loader_get_pixbuf(loader.get()), x, y);
    }));
  }
  for (const std::string &whole :
       {progressive_jpeg(image.get()), arithmetic_jpeg(image.get(), false),
        arithmetic_jpeg(image.get(), true)}) {
    const std::string path = dir.write("p.jpg", whole.substr(0, whole.size() - 2));
    EXPECT_EQ(load_image_file(path.c_str()), nullptr) << whole.substr(0, 4);
  }
}

// A stream coded arithmetically, cut at 60 % and closed with its end marker:
// libjpeg's decoder decodes the missing data as from zero bits and says
// nothing, as the standard lets an encoder leave out the zero bytes at the
// end of a scan, which libjpeg's encoder does. Those give a single colour
// where the image has one: a picture whose lower half is flat still loads.
TEST(LoadImageFile, ArithmeticJpegStreamsCutAndClosed) {
  TempDir dir;
  PixbufPtr noisy = noisy_image(400, 300, false);
  PixbufPtr half_flat = make_image(400, 300, false, [](int x, int y) {
    return y < 150 ? Rgba{guint8(x * 7 + y), guint8(x ^ y), guint8(y * 3), 255}
                   : Rgba{40, 120, 200, 255};
  });
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const std::string whole = arithmetic_jpeg(noisy.get(), progressive);
    const std::string cut = whole.substr(0, whole.size() * 6 / 10) + "\xFF\xD9";
    ASSERT_TRUE(load_image(dir.write("cut.jpg", cut))) << "the library loads it";
    errno = 0;
    EXPECT_EQ(load_image_file(dir.file("cut.jpg").c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
    expect_loads_as_the_library_does(
        dir.write("flat.jpg", arithmetic_jpeg(half_flat.get(), progressive)));
  }
}

// A TIFF file of JPEG-compressed strips loads as the image library decodes
// it, unless its strips cost their decoder more than their bytes: strips
// that share their data (decoded again for each), or a strip's JPEG stream
// whose scans repeat (decoded again for each scan).
TEST(LoadImageFile, TiffFilesOfJpegStrips) {
  TempDir dir;
  PixbufPtr strip = noisy_image(32, 8, false);
  const std::string sequential = jpeg_bytes(strip.get());
  const std::string progressive = progressive_jpeg(strip.get());
  expect_loads_as_the_library_does(
      dir.write("own.tif", tiff_of_jpeg_strips(32, 8, 4, sequential, false)));
  expect_loads_as_the_library_does(
      dir.write("progressive.tif", tiff_of_jpeg_strips(32, 8, 4, progressive, false)));
  const std::string refused[] = {
      tiff_of_jpeg_strips(32, 8, 4, sequential, true),
      tiff_of_jpeg_strips(32, 8, 4, with_last_scan_repeated(progressive, 1), false),
  };
  for (const std::string &bytes : refused) {
    const std::string path = dir.write("refused.tif", bytes);
    ASSERT_TRUE(load_image(path)) << "the library loads it";
    errno = 0;
    EXPECT_EQ(load_image_file(path.c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

// A chunk type's third letter in lower case is its reserved bit, which the
// newest libpng refuses: refused whatever the release's libpng does, while
// the same chunk with the bit clear is skipped.
TEST(LoadImageFile, RefusesAPngChunkWithItsReservedBitSet) {
  TempDir dir;
  const std::string data = zlib_compress(png_image_data(7, 5, 3, false, 200));
  EXPECT_NE(PixbufPtr(load_image_file(
                dir.write("clear.png", png_file(7, 5, 2, false, data, png_chunk("tRJp", "abc")))
                    .c_str())),
            nullptr);
  EXPECT_EQ(load_image_file(
                dir.write("reserved.png", png_file(7, 5, 2, false, data, png_chunk("tRjp", "abc")))
                    .c_str()),
            nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(LoadImageFile, RefusesAnImageBeyondTheBoundFromItsHeader) {
  TempDir dir;
  // 16385 × 16384 pixels claimed by the header, without the data for them.
  const std::string path =
      dir.write("large.png", png_file(16385, 16384, 6, false, zlib_compress("")));
  EXPECT_EQ(load_image_file(path.c_str()), nullptr);
}

TEST(LoadImageFile, OnlyRegularFiles) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_image_file(fifo.c_str()), nullptr);  // without waiting for a writer
  EXPECT_EQ(load_image_file(dir.path().c_str()), nullptr);
  EXPECT_EQ(load_image_file(dir.file("missing.png").c_str()), nullptr);
  EXPECT_EQ(load_image_file(dir.write("empty.png", "").c_str()), nullptr);
}

// errno tells a file that could not be read, a bad file, and a want of
// memory apart.
TEST(LoadImageFile, ErrnoSaysWhyItWasRefused) {
  TempDir dir;
  const std::string large = dir.write("large.png", png_of_zeros(4096, 4096, 6));
  const struct {
    const char *what;
    std::string path;
    std::uint64_t room_left;  // of the memory, while it loads; 0 for all of it
    int error;
  } cases[] = {
      {"missing", dir.file("missing.png"), 0, ENOENT},
      {"a directory", dir.path(), 0, EINVAL},
      {"text", dir.write("text.png", "not an image"), 0, EINVAL},
      {"cut short", dir.write("cut.png", png_of_zeros(64, 64, 6).substr(0, 60)), 0, EINVAL},
      {"64 MiB of pixels in 48 MiB", large, std::uint64_t{48} << 20, ENOMEM},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t room = memory_room();
    const std::uint64_t taken = c.room_left > 0 && room > c.room_left ? room - c.room_left : 0;
    ASSERT_TRUE(claim_memory(taken));
    errno = 0;
    EXPECT_EQ(load_image_file(c.path.c_str()), nullptr);
    EXPECT_EQ(errno, c.error);
    release_memory(taken);
  }
  EXPECT_TRUE(PixbufPtr(load_image_file(large.c_str()))) << "with the memory there";
}

// The PNM loader tells the size again for every piece of data: the memory
// for the decoding is claimed once, so that 12 MiB of pixels read in 192
// pieces load within 48 MiB.
// While it lives, the room that memory_room finds is what RLIMIT_AS leaves of
// the address space, a gibibyte beyond what the process holds: unlike the
// system's MemAvailable, which every other process on the machine moves
// (other tests among them), it changes only with this process's own use.
struct AddressSpaceRoom {
  AddressSpaceRoom() {
    getrlimit(RLIMIT_AS, &before);
    const rlim_t size =
        rlim_t(std::stoull(read_file("/proc/self/statm"))) * rlim_t(sysconf(_SC_PAGESIZE));
    struct rlimit limited = before;
    limited.rlim_cur = std::min(size + (rlim_t{1} << 30), before.rlim_max);
    EXPECT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  }
  ~AddressSpaceRoom() { setrlimit(RLIMIT_AS, &before); }
  struct rlimit before;
};

TEST(LoadImageFile, ClaimsTheDecodingsMemoryOnce) {
  TempDir dir;
  const std::string path =
      dir.write("large.ppm", "P6 2048 2048 255\n" + std::string(std::size_t{3} << 22, '\x40'));
  const AddressSpaceRoom steady_room;
  const std::uint64_t room = memory_room(), left = std::uint64_t{48} << 20;
  const std::uint64_t taken = room > left ? room - left : 0;
  ASSERT_TRUE(claim_memory(taken));
  PixbufPtr loaded(load_image_file(path.c_str()));
  release_memory(taken);
  EXPECT_TRUE(loaded);
}

TEST(LoadImageFd, ReadsTheWholeFileAndLeavesTheOffset) {
  TempDir dir;
  const std::string path =
      dir.write("a.png", encoded_image(noisy_image(40, 24, true).get(), "png"));
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
  PixbufPtr loaded(load_image_fd(fd));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  close(fd);
  EXPECT_EQ(load_image_fd(-1), nullptr);
}

}  // namespace
