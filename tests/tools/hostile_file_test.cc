// Files made to hurt: images of another format under a .png name, headers
// that claim billions of pixels, images cut short, data that costs its
// decoder far more than its size. Each, as the layout image and as a piece,
// gets the tool's own message and status at once, without the tool decoding
// what the header claims. Images of the other formats that the tools read
// load, with their pixels.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_texts.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kSeconds = 2;
constexpr std::uint64_t kPeak = std::uint64_t{100} << 20;

std::string le16(guint16 value) { return {char(value), char(value >> 8)}; }

// A GIF whose screen and only image claim `side` × `side` pixels.
std::string gif_claiming(guint16 side) {
  const std::string size = le16(side) + le16(side);
  // No background or aspect, a table of black and white; then an image of
  // uncompressed codes, the end of its data and the end of the file.
  const std::string colours("\x80\0\0\0\0\0\xFF\xFF\xFF", 9);
  const std::string data("\0\x02\x02\x44\x01\0;", 7);
  return "GIF89a" + size + colours + "," + le16(0) + le16(0) + size + data;
}

// A TGA header of true colour claiming `side` × `side` pixels, and a few.
std::string tga_claiming(guint16 side) {
  return std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + le16(side) + le16(side) + "\x18\x20xyz";
}

std::string svg_of(int side) {
  const std::string n = std::to_string(side);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n + "\" height=\"" + n +
         "\"><rect width=\"" + n + "\" height=\"" + n + "\"/></svg>\n";
}

std::string xpm_claiming(int side) {
  return "/* XPM */\nstatic char *image[] = {\n\"" + std::to_string(side) + " " +
         std::to_string(side) + " 1 1\",\n\"  c #000000\",\n\"  \"};\n";
}

PixbufPtr picture() { return noisy_image(40, 30, false); }

std::string half_of(const std::string &bytes) { return bytes.substr(0, bytes.size() / 2); }

Rgba gif_colour(int i) { return {guint8(i * 2), guint8(255 - i), guint8(i * 5), 255}; }
int gif_index(int x, int y) { return (x * 7 + y * 3) % 128; }

// A baseline JPEG whose scan data stops at 60 %, with the end-of-image
// marker put after the cut: the image library's loader makes the missing
// rows grey and says nothing.
std::string jpeg_cut_with_its_end() {
  const std::string whole = jpeg_bytes(picture().get());
  const auto scan = jpeg_scan_spans(whole).at(0);
  const std::size_t data =
      scan.first + 2 +
      (std::size_t(guint8(whole[scan.first + 2])) << 8 | guint8(whole[scan.first + 3]));
  return whole.substr(0, data + (scan.second - data) * 6 / 10) + "\xFF\xD9";
}

// 254 bytes that the image fuzz target found: a JPEG stream whose scans are
// coded arithmetically, cut short. Given to the image library's loader it
// never ended (libjpeg's arithmetic decoder can't wait for more data).
std::string arithmetic_jpeg_cut_short() {
  const char hex[] =
      "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a10"
      "0e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e40"
      "4457453738506d51575f626768673e4d71797064785c656763ffdb0043011112"
      "122d15182f1a1a2f634238426363636363636363636363636363636363636363"
      "636363636363636363ffd8ff2200026363636363636363636363634e1a990100"
      "000563633263636363636363ffca00110800082a0803012200021101031101ff"
      "c4001500010100000000000000000000000000000005ffc40015010101000000"
      "00000000000000000000000305ffda000c03010002100310000001b6ffff";
  std::string bytes;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    bytes += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

// A GIF whose first image's codes stop at 60 %, closed with the end of its
// data and of the file: its decoder left the missing rows transparent.
std::string gif_cut_in_its_data() {
  return gif_with_codes_cut(gif_file(40, 30, 0, 0, 40, 30, gif_index, gif_colour), 60);
}

// A JPEG stream coded arithmetically, cut at 60 % and closed with the
// end-of-image marker: libjpeg decoded the rest as from zero bits, without a
// warning.
std::string arithmetic_jpeg_cut_with_its_end(bool progressive) {
  const std::string whole = arithmetic_jpeg(noisy_image(200, 150, false).get(), progressive);
  return whole.substr(0, whole.size() * 6 / 10) + "\xFF\xD9";
}

// A TIFF of 1024 JPEG-compressed strips of 1024 x 16 that all point at one
// progressive JPEG stream whose last scan comes 88 times more: its decoder
// decoded every scan again for each strip.
std::string tiff_of_strips_sharing_a_stream() {
  const std::string jpeg =
      with_last_scan_repeated(progressive_jpeg(noisy_image(1024, 16, false).get()), 88);
  return tiff_of_jpeg_strips(1024, 16, 1024, jpeg, true);
}

struct HostileFile {
  const char *what;
  std::function<std::string()> bytes;
};

const std::vector<HostileFile> &hostile_files() {
  static const std::vector<HostileFile> files = {
      {"GIF claiming 65535 x 65535", [] { return gif_claiming(65535); }},
      {"GIF claiming 40000 x 40000", [] { return gif_claiming(40000); }},
      {"SVG of 30000 x 30000", [] { return svg_of(30000); }},
      {"XPM claiming 30000 x 30000", [] { return xpm_claiming(30000); }},
      {"XPM claiming 16384 x 16384 in 70 bytes", [] { return xpm_claiming(16384); }},
      {"XPM claiming 2^31 - 1 colours",
       [] {
         return std::string(
             "/* XPM */\nstatic char *image[] = {\n\"1 1 2147483647 1\",\n\"  c #000000\",\n\" \"};\n");
       }},
      {"XBM claiming 16384 x 16384 in 80 bytes",
       [] {
         return std::string(
             "#define a_width 16384\n#define a_height 16384\nstatic char a_bits[] = {\n0x00 };\n");
       }},
      {"TGA claiming 65535 x 65535", [] { return tga_claiming(65535); }},
      {"PNM claiming 100000 x 100000", [] { return std::string("P6 100000 100000 255\nxyz"); }},
      {"ICO cut in half", [] { return half_of(encoded_image(picture().get(), "ico")); }},
      {"QTIF holding an SVG of 30000 x 30000", [] { return qtif_file(svg_of(30000)); }},
      {"ICNS whose large icon is an SVG of 30000 x 30000",
       [] { return icns_file({{"ic08", svg_of(30000)}}); }},
      {"ANI whose icon is cut in half",
       [] { return ani_file(half_of(encoded_image(picture().get(), "ico"))); }},
      {"TGA cut in half", [] { return half_of(tga_file(picture().get())); }},
      {"PPM cut in half", [] { return half_of(ppm_file(picture().get())); }},
      {"XPM cut in half", [] { return half_of(xpm_file(40, 30, gif_index, gif_colour)); }},
      {"XBM cut in half",
       [] { return half_of(xbm_file(40, 30, [](int x, int y) { return x < y; })); }},
      {"PNG claiming 100000 x 100000",
       [] { return png_file(100000, 100000, 6, false, zlib_compress(std::string(100, '\0'))); }},
      {"PNG claiming one row beyond 16384 x 16384",
       [] { return png_file(16384, 16385, 6, false, zlib_compress(std::string(100, '\0'))); }},
      {"JPEG with a stray byte at offset 2, cut short",
       [] {
         const std::string jpeg = jpeg_bytes(picture().get());
         return half_of(jpeg.substr(0, 2) + "x" + jpeg.substr(2));
       }},
      {"PNG cut short", [] { return half_of(encoded_image(picture().get(), "png")); }},
      {"BMP cut in half", [] { return half_of(encoded_image(picture().get(), "bmp")); }},
      {"BMP claiming 100000 x 100000", [] { return bmp_header(100000, 100000) + "xyz"; }},
      {"TIFF cut in half", [] { return half_of(encoded_image(picture().get(), "tiff")); }},
      {"TIFF claiming 100000 x 100000 in a strip it lacks",
       [] { return tiff_file(100000, 100000, "xyz"); }},
      {"GIF cut in its first image",
       [] { return half_of(gif_file(40, 30, 0, 0, 40, 30, gif_index, gif_colour)); }},
      {"GIF whose first image claims 65535 x 65535 on a small screen",
       [] {
         const std::string gif = gif_file(40, 30, 0, 0, 40, 30, gif_index, gif_colour);
         return gif.substr(0, 13 + 3 * 128) + std::string(",\0\0\0\0\xFF\xFF\xFF\xFF", 9) +
                gif.substr(13 + 3 * 128 + 9);
       }},
      {"JPEG cut at 60 % of its scan, with its end", jpeg_cut_with_its_end},
      {"GIF cut at 60 % of its first image's codes, with its end", gif_cut_in_its_data},
      {"TIFF of 1024 JPEG strips sharing one stream of 98 scans", tiff_of_strips_sharing_a_stream},
      {"JPEG coded arithmetically, cut at 60 %, with its end",
       [] { return arithmetic_jpeg_cut_with_its_end(false); }},
      {"progressive JPEG coded arithmetically, cut at 60 %, with its end",
       [] { return arithmetic_jpeg_cut_with_its_end(true); }},
      {"JPEG coded arithmetically, cut short", arithmetic_jpeg_cut_short},
  };
  return files;
}

const std::string kTemplate = one_element_template(40, 30);
const std::string kSummary = template_summary(40, 30, 1);

struct ToolRun {
  const char *program;
  std::vector<std::string> arguments;
  int status;
  std::string err, out;
  bool out_is_end;  // `out` is how standard output ends, not all of it
};

void expect_refused(const ToolRun &r, const TempDir &dir) {
  SCOPED_TRACE(r.program);
  ProgramResult run = run_program(r.program, r.arguments, dir.path());
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, r.status);
  EXPECT_EQ(run.err, r.err);
  if (r.out_is_end)
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), r.out.size())), r.out);
  else
    EXPECT_EQ(run.out, r.out);
  EXPECT_LT(run.seconds, kSeconds);
  EXPECT_LT(run.peak, kPeak) << run.peak / 1048576.0 << " MiB";
}

TEST(HostileFile, RefusedAsLayoutImageAndAsPiece) {
  for (const HostileFile &file : hostile_files()) {
    SCOPED_TRACE(file.what);
    TempDir dir;
    dir.write("layout.ini", kTemplate);
    const std::string bytes = file.bytes();
    dir.write("image.png", bytes);
    g_mkdir(dir.file("pieces").c_str(), 0755);
    dir.write("pieces/a.png", bytes);

    const char load_error[] = "ERROR: Failed to load image file!\n";
    const ToolRun runs[] = {
        {SLICER_PATH,
         {"layout.ini", "image.png", "out"},
         128,
         load_error,
         "Creating directory out\n" + kSummary + "\n",
         false},
        {COLOURIZER_PATH, {"layout.ini", "image.png"}, 128, load_error, "\n", false},
        {REGENERATOR_PATH,
         {"layout.ini", "whole.png", "pieces"},
         0,
         "WARNING: Failed to load element image 'a.png', ignoring!\n",
         "Done!\n\n",
         true},
    };
    for (const ToolRun &r : runs) expect_refused(r, dir);
    EXPECT_FALSE(g_file_test(dir.file("out/a.png").c_str(), G_FILE_TEST_EXISTS));
  }
}

// The runs of the three tools on an image file: as layout image (slicer,
// colourizer, with a colour point) and as the piece a.png (regenerator).
struct Outputs {
  ProgramResult sliced, sampled, regenerated;
  PixbufPtr piece, whole;  // out/a.png, whole.png, when written
};

Outputs run_tools_on(std::string bytes) {
  TempDir dir;
  dir.write("layout.ini", kTemplate + "[Colours]\nc=6,7,2,2\n");
  dir.write("image.png", bytes);
  g_mkdir(dir.file("pieces").c_str(), 0755);
  dir.write("pieces/a.png", bytes);
  // Freed before the tools start, so that their peaks are their own.
  std::string().swap(bytes);
  Outputs outputs;
  outputs.sliced = run_program(SLICER_PATH, {"layout.ini", "image.png", "out"}, dir.path());
  outputs.sampled = run_program(COLOURIZER_PATH, {"layout.ini", "image.png"}, dir.path());
  outputs.regenerated =
      run_program(REGENERATOR_PATH, {"layout.ini", "whole.png", "pieces"}, dir.path());
  outputs.piece = load_image_if_whole(dir.file("out/a.png"));
  outputs.whole = load_image_if_whole(dir.file("whole.png"));
  return outputs;
}

void expect_same_pixels(GdkPixbuf *image, GdkPixbuf *expected) {
  ASSERT_TRUE(image != nullptr && expected != nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(image), gdk_pixbuf_get_width(expected));
  ASSERT_EQ(gdk_pixbuf_get_height(image), gdk_pixbuf_get_height(expected));
  for (int y = 0; y < gdk_pixbuf_get_height(image); y++)
    for (int x = 0; x < gdk_pixbuf_get_width(image); x++)
      ASSERT_EQ(pixel_at(image, x, y), pixel_at(expected, x, y)) << "at " << x << ", " << y;
}

// Each run on the file does and says what it does on a PNG of the same
// pixels, within the time that guards against a hang.
void expect_as_png(std::string bytes, const std::string &png) {
  const Outputs got = run_tools_on(std::move(bytes)), expected = run_tools_on(png);
  for (const auto &[run, want] : {std::pair{&got.sliced, &expected.sliced},
                                  {&got.sampled, &expected.sampled},
                                  {&got.regenerated, &expected.regenerated}}) {
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->status, want->status);
    EXPECT_EQ(run->out, want->out);
    EXPECT_EQ(run->err, want->err);
    EXPECT_LT(run->seconds, kSeconds);
    EXPECT_LT(run->peak, kPeak) << run->peak / 1048576.0 << " MiB";
  }
  EXPECT_NE(got.sampled.out.find("$substitutions"), std::string::npos) << got.sampled.out;
  expect_same_pixels(got.piece.get(), expected.piece.get());
  expect_same_pixels(got.whole.get(), expected.whole.get());
}

// What a designer exports from a graphics program: BMP, TIFF and GIF, and
// the other formats of the image library's own loaders.
TEST(HostileFile, EveryFormatOfTheLibrarysLoadersLoadsWithItsPixels) {
  PixbufPtr rgb = picture();
  PixbufPtr indexed =
      make_image(40, 30, false, [](int x, int y) { return gif_colour(gif_index(x, y)); });
  PixbufPtr bits = make_image(40, 30, false, [](int x, int y) {
    return x < y ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  });
  const struct {
    const char *what;
    std::string bytes;
    GdkPixbuf *pixels;
  } files[] = {
      {"BMP", encoded_image(rgb.get(), "bmp"), rgb.get()},
      {"TIFF", encoded_image(rgb.get(), "tiff"), rgb.get()},
      {"GIF", gif_file(40, 30, 0, 0, 40, 30, gif_index, gif_colour), indexed.get()},
      {"GIF of two images", gif_file(40, 30, 0, 0, 40, 30, gif_index, gif_colour, 1),
       indexed.get()},
      {"ICO", encoded_image(rgb.get(), "ico"), rgb.get()},
      {"TGA", tga_file(rgb.get()), rgb.get()},
      {"PPM", ppm_file(rgb.get()), rgb.get()},
      {"XPM", xpm_file(40, 30, gif_index, gif_colour), indexed.get()},
      {"XBM", xbm_file(40, 30, [](int x, int y) { return x < y; }), bits.get()},
      {"ICNS of a PNG", icns_file({{"ic08", encoded_image(rgb.get(), "png")}}), rgb.get()},
      {"ANI", ani_file(encoded_image(rgb.get(), "ico")), rgb.get()},
      {"QTIF of a TIFF", qtif_file(encoded_image(rgb.get(), "tiff")), rgb.get()},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(file.what);
    expect_as_png(file.bytes, encoded_image(file.pixels, "png"));
  }
}

// A 64 x 48 PNG with one ancillary chunk of 64 MiB: its decoder held the
// chunk in a buffer that it copied for every 64 KiB written, 23 to 35 s.
TEST(HostileFile, APngWithAChunkOf64MiBLoadsAtOnce) {
  PixbufPtr image = noisy_image(64, 48, false);
  const std::string plain = encoded_image(image.get(), "png");
  const std::size_t after_header = 8 + 25;
  std::string with_chunk = plain.substr(0, after_header) +
                           png_chunk("tEXt", "Comment" + std::string((64 << 20) + 1, '\0')) +
                           plain.substr(after_header);
  expect_as_png(std::move(with_chunk), plain);
}

// A GIF with a comment of 16 MiB before its image: its decoder moved what
// was left of the data it had been given for each sub-block of 255 bytes,
// 9.3 s here, and 4 minutes for one of 300 MiB.
TEST(HostileFile, AGifWithACommentOf16MiBLoadsAtOnce) {
  const auto colour = [](int x, int y) { return gif_colour(gif_index(x, y)); };
  const std::string plain = gif_file(40, 30, 0, 0, 40, 30, gif_index, gif_colour);
  const std::size_t header = 13 + 3 * 128;
  // Made in place, so that the test holds no more than the file itself.
  const int blocks = (16 << 20) / 255;
  std::string with_comment;
  with_comment.reserve(plain.size() + 3 + std::size_t{256} * blocks);
  with_comment.append(plain, 0, header).append("!\xFE");
  for (int i = 0; i < blocks; i++) with_comment.append(1, '\xFF').append(255, 'c');
  with_comment.append(1, '\0').append(plain, header, std::string::npos);
  expect_as_png(std::move(with_comment),
                encoded_image(make_image(40, 30, false, colour).get(), "png"));
}

// A GIF whose first image has 8 MiB of codes: given to its decoder in one
// piece, they cost it the same moves, 10 s here; the colourizer samples it
// as it does the PNG of its pixels.
TEST(HostileFile, AGifOf8MiBOfCodesLoadsAtOnce) {
  const int side = 2896;
  TempDir dir;
  dir.write("layout.ini", one_element_template(side, side) + "[Colours]\nc=2000,1000,2,2\n");
  dir.write("image.gif", gif_file(side, side, 0, 0, side, side, gif_index, gif_colour));
  dir.write("image.png",
            encoded_image(make_image(side, side, false,
                                     [](int x, int y) { return gif_colour(gif_index(x, y)); })
                              .get(),
                          "png"));
  const ProgramResult gif = run_program(COLOURIZER_PATH, {"layout.ini", "image.gif"}, dir.path());
  const ProgramResult png = run_program(COLOURIZER_PATH, {"layout.ini", "image.png"}, dir.path());
  EXPECT_EQ(gif.status, 0);
  EXPECT_EQ(gif.out, png.out);
  EXPECT_EQ(gif.err, png.err);
  EXPECT_LT(gif.seconds, kSeconds);
}

// An 8192 x 8192 progressive JPEG whose last scan comes 1010 times more: its
// decoder went over the whole image once for each, 97 to 146 s.
TEST(HostileFile, AJpegOfRepeatedScansIsRefusedWithinSeconds) {
  PixbufPtr image = make_image(8192, 8192, false, [](int x, int y) {
    return Rgba{guint8(x >> 5), guint8(y >> 5), guint8((x + y) >> 6), 255};
  });
  const std::string jpeg = with_last_scan_repeated(progressive_jpeg(image.get()), 1010);
  image.reset();
  TempDir dir;
  // The regenerator's template is small, so that it saves a small image.
  dir.write("layout.ini", one_element_template(8192, 8192));
  dir.write("small.ini", kTemplate);
  dir.write("image.jpg", jpeg);
  g_mkdir(dir.file("pieces").c_str(), 0755);
  dir.write("pieces/a.png", jpeg);
  const char load_error[] = "ERROR: Failed to load image file!\n";
  const std::vector<std::string> slicer = {"layout.ini", "image.jpg", "out"},
                                 colourizer = {"layout.ini", "image.jpg"},
                                 regenerator = {"small.ini", "whole.png", "pieces"};
  const struct {
    const char *program;
    const std::vector<std::string> &arguments;
    int status;
    std::string err;
  } runs[] = {
      {SLICER_PATH, slicer, 128, load_error},
      {COLOURIZER_PATH, colourizer, 128, load_error},
      {REGENERATOR_PATH, regenerator, 0,
       "WARNING: Failed to load element image 'a.png', ignoring!\n"},
  };
  for (const auto &r : runs) {
    SCOPED_TRACE(r.program);
    const ProgramResult run = run_program(r.program, r.arguments, dir.path());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.err, r.err);
    // Refused in about 2 s here, after the stream's own 10 scans; the bound
    // leaves room for a loaded machine and still tells the 100 s apart.
    EXPECT_LT(run.seconds, 30);
  }
}

}  // namespace
