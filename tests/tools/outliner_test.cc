// layout-outliner run as a program on small templates.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Runs the outliner on layouts written to a temporary directory and compares its exit status, its
// output streams and the saved image with fixed expectations. A helper writes the layout and
// starts the program in that directory, so relative names resolve there. Where a whole image is
// checked, the expected picture is built by fills in drawing order, because a later shape
// overwrites an earlier one, and is then compared with the loaded file. The last test also feeds
// its layout to the regenerator, to show that placeholders of impossible size are dropped there
// too.
const Rgba kClear{255, 255, 255, 0};

// Rewrites layout.ini on each call, so a test may call this repeatedly on one directory. The
// output name is handed on as given and may point to a place that does not exist.
ProgramResult outline(const TempDir &dir, const std::string &text,
                      const std::string &output = "guide.png") {
  dir.write("layout.ini", text);
  return run_program(OUTLINER_PATH, {"layout.ini", output}, dir.path());
}

// Shades repeat every five indices and the counter runs on from elements into colours. The
// elements take 0 to 6, so c0 has index 7 and 7 % 5 = 2 gives DD; c1 at 8 gives CC and c4 at 11
// gives EE. Skipped entries use up their index as well, which is why e2 is DD and not EE.
TEST(Outliner, DrawsShadesAndMarkersByOneCounter) {
  TempDir dir;
  ProgramResult run = outline(dir,
                              "[Main]\nTemplateWidth=100\nTemplateHeight=100\n"
                              "[Elements]\n"
                              "e0=0,0,10,10\n"
                              "e1=95,0,10,10\n"  // out of bounds: its index is used up
                              "e2=20,0,10,10\n"
                              "e3=5,5,10,10\n"    // overlaps e0 and wins
                              "e4=100,50,0,5\n"   // empty: nothing, no line
                              "e5=90,90,10,10\n"  // ends on both edges; index 5 = shade 0
                              "e6=-5,20,10,10\n"  // reaches outside: not drawn, still listed
                              "[Colours]\n"
                              "c0=48,48,4,4\n"   // (50, 50), index 7
                              "c1=94,94,4,4\n"   // (96, 96) over e5, index 8
                              "c2=95,48,4,4\n"   // (97, 50) out of bounds
                              "c3=0,48,4,4\n"    // (2, 50): passes, no marker
                              "c4=28,28,4,4\n",  // (30, 30), index 11
                              "guide.jpg");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Template width:     100\nTemplate height:    100\n"
            "Number of elements: 7\nNumber of colours:  5\n\n"
            "Outlined e0\nOutlined e2\nOutlined e3\nOutlined e5\nOutlined e6\n"
            "Outlined color c0\nOutlined color c1\nOutlined color c3\nOutlined color c4\n"
            "\nSaving a 'guide.jpg' image, this might take a while...\nDone!\n\n");
  // e1 ends at 95 + 10 = 105, past 100. A colour is judged by its marker: c2 would end at 97 + 4 =
  // 101, while c1 just fits with 96 + 4 = 100. c3 would start at 2 - 4 = -2, which gives no
  // warning although nothing is drawn.
  EXPECT_EQ(run.err,
            "WARNING: Element 'e1' is out of bounds (95 0 10 10)!\n"
            "WARNING: Color 'c2' is out of bounds (97 50)!\n");

  // Always PNG with alpha, whatever the name says.
  EXPECT_EQ(png_colour_type(dir.file("guide.jpg")), 6);
  Picture expected(100, 100, kClear);
  expected.fill(0, 0, 10, 10, rgba(0x00FF00FF));
  expected.fill(20, 0, 10, 10, rgba(0x00DD00FF));
  // Filled after e0 because both cover 5 to 9 on each axis, and the later element must win there.
  expected.fill(5, 5, 10, 10, rgba(0x00CC00FF));
  expected.fill(90, 90, 10, 10, rgba(0x00FF00FF));
  // A marker is an 8 × 8 square around the middle of the colour's rectangle: 48 + 4 / 2 = 50, so
  // it starts at 50 - 4 = 46.
  expected.fill(46, 46, 8, 8, rgba(0xFFDD00FF));
  expected.fill(92, 92, 8, 8, rgba(0xFFCC00FF));
  expected.fill(26, 26, 8, 8, rgba(0xFFEE00FF));
  PixbufPtr guide = load_image(dir.file("guide.jpg"));
  EXPECT_EQ(first_difference(guide.get(), expected), "");
}

// A line that fails to parse takes no index, so the first colour gets shade 0. The second has no
// size of its own, yet its marker is drawn around (4, 4) and covers the first one's corner at 6
// and 7.
TEST(Outliner, MarkersAloneStartAtTheFirstShade) {
  TempDir dir;
  ProgramResult run = outline(dir,
                              "[Main]\nTemplateWidth=20\nTemplateHeight=20\n"
                              "[Elements]\nbroken=1,2\n"
                              "[Colours]\nfirst=8,8,4,4\nsecond=4,4,0,0\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "WARNING: Failed to parse 'broken'!\n");
  Picture expected(20, 20, kClear);
  expected.fill(6, 6, 8, 8, rgba(0xFFFF00FF));
  expected.fill(0, 0, 8, 8, rgba(0xFFEE00FF));
  PixbufPtr guide = load_image(dir.file("guide.png"));
  EXPECT_EQ(first_difference(guide.get(), expected), "");
}

TEST(Outliner, CanvasThatCannotBeAllocated) {
  TempDir dir;
  for (const char *size : {"TemplateWidth=-800\nTemplateHeight=480\n",
                           "TemplateWidth=2147483647\nTemplateHeight=2147483647\n"}) {
    SCOPED_TRACE(size);
    ProgramResult run = outline(dir, std::string("[Main]\n") + size + "[Elements]\na=0,0,1,1\n");
    EXPECT_EQ(run.status, 128);
    // The summary, then nothing: the program ends at once.
    const std::string last = "Number of elements: 1\nNumber of colours:  0\n\n";
    // With a shorter output the unsigned subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(run.out.size(), last.size());
    EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last) << run.out;
    EXPECT_NE(run.err.find("ERROR: Failed to allocate memory for new image ("), std::string::npos);
    // GLib marks its own failed checks with CRITICAL, so the size has to be refused without
    // tripping one.
    EXPECT_EQ(run.err.find("CRITICAL"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("guide.png")));
}

TEST(Outliner, ImageThatCannotBeSaved) {
  TempDir dir;
  ProgramResult run =
      outline(dir, "[Main]\nTemplateWidth=4\nTemplateHeight=4\n[Elements]\na=0,0,1,1\n",
              "no/such/dir/guide.png");
  EXPECT_EQ(run.status, 128);
  // The "Saving" line is printed before the attempt, so a failed save shows in the missing "Done!"
  // and not in a missing announcement.
  EXPECT_EQ(run.err, "ERROR: Failed to save image file!\n");
  EXPECT_EQ(run.out.substr(run.out.find("Outlined a\n")),
            "Outlined a\n\nSaving a 'no/such/dir/guide.png' image, this might take a while...\n\n");
}

}  // namespace

namespace {

// Elements whose shade image could not be made get no line, and no paste;
// the next element still takes its own shade. The placeholder of a missing
// piece is the same for the regenerator.
TEST(Outliner, ElementsWhoseShadeCannotBeMadeAreSkippedWithoutALine) {
  // The first two elements end at -1 and 0, inside the template, so the bounds test raises no
  // warning and they fail later, when their shade image is made.
  TempDir dir;
  ProgramResult run = outline(dir,
                              "[Main]\nTemplateWidth=20\nTemplateHeight=20\n[Elements]\n"
                              // Rows longer than an int holds; more bytes than any memory.
                              "wide=-2147483648,0,2147483647,1\n"
                              "huge=-536870000,-536870000,536870000,536870000\n"
                              "empty=0,0,0,5\n"
                              "drawn=0,0,4,4\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\n\nOutlined drawn\n\nSaving"), std::string::npos) << run.out;
  // The three skipped elements used indices 0 to 2, so this one has index 3, whose green is CC.
  EXPECT_EQ(pixel_at(load_image(dir.file("guide.png")).get(), 0, 0), (Rgba{0, 0xCC, 0, 255}));

  ProgramResult regenerated =
      run_program(REGENERATOR_PATH, {"layout.ini", "whole.png"}, dir.path());
  EXPECT_EQ(regenerated.status, 0);
  // No element file exists here, so each element needs a pink placeholder, and these three sizes
  // cannot be made.
  for (const char *name : {"wide", "huge", "empty"})
    EXPECT_EQ(regenerated.out.find(std::string("Processed ") + name + "\n"), std::string::npos)
        << name;
  EXPECT_NE(regenerated.out.find("Processed drawn\n"), std::string::npos);
}

}  // namespace
