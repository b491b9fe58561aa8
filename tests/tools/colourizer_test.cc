// layout-colourizer run as a program on small layout images.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Distinct colours at the points that the tests sample; grey elsewhere.
Rgba sample_pixel(int x, int y) {
  // 18, 171, 0 is 12ab00 in hexadecimal, the value that the tests expect for DefaultText.
  if (x == 10 && y == 10) return {18, 171, 0, 255};
  if (x == 99 && y == 49) return {255, 255, 255, 255};
  if (x == 0 && y == 0) return {0, 0, 0, 255};
  // The colour channels still hold abcdef although nothing of the pixel is visible, so the
  // expected line for Clear shows that alpha plays no part in the result.
  if (x == 20 && y == 20) return {0xAB, 0xCD, 0xEF, 0};  // fully transparent
  return {128, 128, 128, 255};
}

// Right, Bottom, Left and Top each lie one step beyond a different edge of the 100 × 50 image,
// while White is its last pixel. A sized area is sampled at its middle, rounded down: 8 + 5 / 2 =
// 10, and 0 + 1 / 2 = 0 for Black. DefaultText is listed twice and expected twice, in file order.
const char kColours[] =
    "[Colours]\n"
    "DefaultText=8,8,5,5\n"  // (10, 10)
    "White=99,49,0,0\n"
    "Right=100,10,0,0\n"
    "Bottom=10,50,0,0\n"
    "Left=-1,10,0,0\n"
    "Top=10,-1,0,0\n"
    "Black=0,0,1,1\n"
    "Clear=20,20,0,0\n"
    "DefaultText=8,8,5,5\n";

// layout.ini with `colours` and layout.png of width × height, in `dir`.
void write_layout(const TempDir &dir, const std::string &colours, bool alpha, int width = 100,
                  int height = 50) {
  // The template keeps its 100 × 50 whatever size the image gets, so that a test can make the two
  // disagree. The unused element is there because a template without an [Elements] group is
  // refused.
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=100\nTemplateHeight=50\n[Elements]\nunused=0,0,1,1\n" + colours);
  save_png(make_image(width, height, alpha, sample_pixel).get(), dir.file("layout.png"));
}

// The third argument names nothing that exists; runs with it are expected to succeed.
const std::vector<std::string> kArguments = {"layout.ini", "layout.png", "ignored"};

ProgramResult colourize(const TempDir &dir, const std::string &colours, bool alpha, int width = 100,
                        int height = 50) {
  write_layout(dir, colours, alpha, width, height);
  return run_program(COLOURIZER_PATH, kArguments, dir.path());
}

TEST(Colourizer, PrintsOneLinePerSampledColour) {
  // Without alpha a pixel takes three bytes instead of four, so both layouts of the pixel data are
  // read.
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    TempDir dir;
    ProgramResult run = colourize(dir, kColours, alpha);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "$substitutions{qw{@DefaultText@}} = \"#12ab00\";\n"
              "$substitutions{qw{@White@}} = \"#ffffff\";\n"
              "$substitutions{qw{@Black@}} = \"#000000\";\n"
              "$substitutions{qw{@Clear@}} = \"#abcdef\";\n"
              "$substitutions{qw{@DefaultText@}} = \"#12ab00\";\n"
              "\n");
    EXPECT_EQ(run.err,
              "WARNING: Color 'Right' is out of bounds!\n"
              "WARNING: Color 'Bottom' is out of bounds!\n"
              "WARNING: Color 'Left' is out of bounds!\n"
              "WARNING: Color 'Top' is out of bounds!\n");
  }
}

TEST(Colourizer, ASmallerImageIsNeverReadOutside) {
  TempDir dir;
  // In an image of 50 × 20 the points (10, 10) and (0, 0) still exist. (99, 49) lies outside in
  // both directions and (20, 20) just below the last row, 19, although the template's size would
  // allow both.
  ProgramResult run = colourize(dir, kColours, false, 50, 20);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "$substitutions{qw{@DefaultText@}} = \"#12ab00\";\n"
            "$substitutions{qw{@Black@}} = \"#000000\";\n"
            "$substitutions{qw{@DefaultText@}} = \"#12ab00\";\n\n");
  // These are searched for rather than compared as a whole, because the four points beyond the
  // edges of the larger image are out of bounds here too.
  EXPECT_NE(run.err.find("WARNING: Color 'White' is out of bounds!\n"), std::string::npos);
  EXPECT_NE(run.err.find("WARNING: Color 'Clear' is out of bounds!\n"), std::string::npos);
}

TEST(Colourizer, NamesThatCouldWritePerlAreSkipped) {
  TempDir dir;
  // The names end up inside Perl's qw{...}, where a brace could close the list, a space splits it
  // and a backslash escapes. Each bad name has the same valid area as Safe, so the name alone
  // decides that it is skipped.
  ProgramResult run = colourize(dir,
                                "[Colours]\n"
                                "Safe=8,8,5,5\n"
                                "Evil}};system(\"id\");${qw{x=8,8,5,5\n"
                                "Two Words=8,8,5,5\n"
                                "Back\\\\slash=8,8,5,5\n"
                                "Vertical\vtab=8,8,5,5\n",
                                false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "$substitutions{qw{@Safe@}} = \"#12ab00\";\n\n");
  // The vertical tab comes back as the four characters \x0b, so the warning does not carry the raw
  // control character. A skipped name leaves the status at 0.
  EXPECT_EQ(run.err,
            "WARNING: Color name 'Evil}};system(\"id\");${qw{x' is not safe in the "
            "substitution table, skipping!\n"
            "WARNING: Color name 'Two Words' is not safe in the substitution table, skipping!\n"
            "WARNING: Color name 'Back\\\\slash' is not safe in the substitution table, "
            "skipping!\n"
            "WARNING: Color name 'Vertical\\x0btab' is not safe in the substitution table, "
            "skipping!\n");
}

TEST(Colourizer, NothingToSampleAndInputErrors) {
  TempDir dir;
  // With no [Colours] group at all the run still succeeds and prints just the closing empty line.
  write_layout(dir, "", false);
  dir.write("text.png", "not an image\n");
  dir.write("bad.ini", "[Main]\nTemplateWidth=1\n");
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char *out, *err;
  } cases[] = {
      {kArguments, 0, "\n", ""},
      {{"layout.ini", "text.png"}, 128, "\n", "ERROR: Failed to load image file!\n"},
      // The template is read first, so its fault is the one reported.
      {{"bad.ini", "text.png"},
       128,
       "",
       "ERROR: [Elements] group not present, invalid template file!\n"},
  };
  // The working directory is shared, which is fine as the runs leave it as it was set up.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    ProgramResult run = run_program(COLOURIZER_PATH, c.arguments, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
