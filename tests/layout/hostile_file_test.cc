// Files made to hurt: images of another format under a .png name, headers
// that claim billions of pixels, images cut short. Each, as the layout image
// and as a piece, gets the tool's own message and status at once, without
// the tool decoding what the header claims.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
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

std::string xpm_claiming(int side) {
  return "/* XPM */\nstatic char *image[] = {\n\"" + std::to_string(side) + " " +
         std::to_string(side) + " 1 1\",\n\"  c #000000\",\n\"  \"};\n";
}

PixbufPtr picture() { return noisy_image(40, 30, false); }

std::string half_of(const std::string &bytes) { return bytes.substr(0, bytes.size() / 2); }

struct HostileFile {
  const char *what;
  std::function<std::string()> bytes;
};

const std::vector<HostileFile> &hostile_files() {
  static const std::vector<HostileFile> files = {
      {"GIF claiming 65535 x 65535", [] { return gif_claiming(65535); }},
      {"GIF claiming 40000 x 40000", [] { return gif_claiming(40000); }},
      {"SVG of 30000 x 30000",
       [] {
         return std::string(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" "
             "height=\"30000\"><rect width=\"30000\" height=\"30000\"/></svg>\n");
       }},
      {"XPM claiming 30000 x 30000", [] { return xpm_claiming(30000); }},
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
      {"BMP", [] { return encoded_image(picture().get(), "bmp"); }},
      {"TIFF", [] { return encoded_image(picture().get(), "tiff"); }},
  };
  return files;
}

const char kTemplate[] =
    "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\na.png=0,0,10,10\n";
const char kSummary[] =
    "Template width:     40\nTemplate height:    30\n"
    "Number of elements: 1\nNumber of colours:  0\n\n";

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
         "Creating directory out\n" + std::string(kSummary) + "\n",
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

}  // namespace
