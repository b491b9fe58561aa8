// layout-slicer run as a program on small fixtures.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the slicer on a generated layout image and checks the files it cuts out, its messages and
// its exit status. The image's colours are computed from the coordinates, so the piece check can
// recompute what a rectangle should hold without reading the layout image. A fixture writes the
// template and the image, then runs the program in their directory. Elements that are refused or
// cannot be cut give a warning and leave the status at 0, whereas pieces that cannot be saved, and
// unusable inputs or output directories, end in 128.
const char kSummary80x48[] = "Template width:     80\nTemplate height:    48\n";

// Every pixel tells where it is; a transparent block sits at 60..69 × 0..9
// and a single pixel of alpha 254 at (35, 35).
Rgba layout_pixel(int x, int y) {
  // At 80 × 48 no colour value wraps: red reaches 79 * 3 = 237 and green 47 * 5 = 235. In a wider
  // image red repeats from x = 86 on, since 86 * 3 = 258 becomes 2, so positions checked there
  // would no longer be unique.
  guint8 alpha = 255;
  if (x >= 60 && x < 70 && y < 10) alpha = 0;
  if (x == 35 && y == 35) alpha = 254;
  return {guint8(x * 3), guint8(y * 5), 100, alpha};
}

// Holds one template and its image for the length of a test. Width and height change the image
// alone; the template stays at 80 × 48, which lets a test make the two disagree.
struct Fixture {
  TempDir dir;
  std::string layout;
  std::string image;

  Fixture(const std::string &elements, bool alpha = true, int width = 80, int height = 48) {
    layout = dir.write("layout.ini",
                       "[Main]\nTemplateWidth=80\nTemplateHeight=48\n[Elements]\n" + elements);
    image = dir.file("layout.png");
    save_png(make_image(width, height, alpha, layout_pixel).get(), image);
  }
  // The extra words follow the two input names. By default they name an output directory "out",
  // which does not exist before the first run.
  ProgramResult slice(const std::vector<std::string> &extra = {"out"}) const {
    std::vector<std::string> arguments{"layout.ini", "layout.png"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run_program(SLICER_PATH, arguments, dir.path());
  }
};

// The piece at `path` holds the layout's pixels of the given rectangle.
void expect_piece(const std::string &path, int x, int y, int width, int height, bool alpha) {
  // The ASSERT macros return from this function only, so a caller carries on with its next piece.
  // The trace puts the path into each failure message.
  SCOPED_TRACE(path);
  PixbufPtr piece = load_image(path);
  ASSERT_EQ(gdk_pixbuf_get_width(piece.get()), width);
  ASSERT_EQ(gdk_pixbuf_get_height(piece.get()), height);
  EXPECT_EQ(gdk_pixbuf_get_has_alpha(piece.get()), alpha);
  for (int py = 0; py < height; py++)
    for (int px = 0; px < width; px++) {
      Rgba expected = layout_pixel(x + px, y + py);
      // A piece saved without an alpha channel is read back as opaque, whatever alpha the layout
      // had there.
      if (!alpha) expected.a = 255;
      ASSERT_EQ(pixel_at(piece.get(), px, py), expected) << "at " << px << "," << py;
    }
}

// The alpha channel is dropped when every pixel of the piece is opaque, unless the element says
// "alpha"; "noalpha" drops it in any case. One pixel of alpha 254 is enough to keep it, as
// almost.png shows with (35, 35) inside its 30 to 39 square.
TEST(Slicer, ExportsEachElementByItsRules) {
  Fixture fixture(
      "opaque.png=0,0,10,10\n"
      "kept.png=0,0,10,10,alpha\n"
      "clear.png=60,0,10,10\n"
      "forced.png=60,0,10,10,noalpha\n"
      "almost.png=30,30,10,10\n"
      "corner.png=70,40,10,8\n"
      "wide.png=70,40,11,8\n"
      "left.png=-5,0,10,10\n"
      "empty.png=5,5,0,5\n"
      "far.png=2147483647,0,1,1\n"
      "../escape.png=0,0,4,4\n"
      "/rooted.png=0,0,4,4\n"
      "same.png=0,0,2,2\n"
      "same.png=0,0,3,3\n");
  ProgramResult run = fixture.slice();
  EXPECT_EQ(run.status, 0);
  // A leading slash does not leave the output directory: /rooted.png is processed and ends up as
  // out/rooted.png. The repeated name is processed twice.
  EXPECT_EQ(run.out, std::string("Creating directory out\n") + kSummary80x48 +
                         "Number of elements: 14\nNumber of colours:  0\n\n"
                         "Processed opaque.png\nProcessed kept.png\nProcessed clear.png\n"
                         "Processed forced.png\nProcessed almost.png\nProcessed corner.png\n"
                         "Processed /rooted.png\nProcessed same.png\nProcessed same.png\n"
                         "Done!\n\n");
  // Two checks are at work. The bounds test looks at the far edges, so wide.png fails with 70 + 11
  // = 81 > 80, while left.png and empty.png pass it and fail when cut. far.png would end at
  // 2147483648, more than an int holds, and must still count as out of bounds and not wrap to a
  // negative number.
  EXPECT_EQ(run.err,
            "WARNING: Element 'wide.png' is out of bounds (70 40 11 8)!\n"
            "WARNING: Failed to process 'left.png'!\n"
            "WARNING: Failed to process 'empty.png'!\n"
            "WARNING: Element 'far.png' is out of bounds (2147483647 0 1 1)!\n"
            "WARNING: Element '../escape.png' leaves the output directory, skipping!\n");

  const std::string out = fixture.dir.file("out/");
  expect_piece(out + "opaque.png", 0, 0, 10, 10, false);
  expect_piece(out + "kept.png", 0, 0, 10, 10, true);
  expect_piece(out + "clear.png", 60, 0, 10, 10, true);
  expect_piece(out + "forced.png", 60, 0, 10, 10, false);
  expect_piece(out + "almost.png", 30, 30, 10, 10, true);
  // Ends exactly at 80 and 48, which is still inside.
  expect_piece(out + "corner.png", 70, 40, 10, 8, false);
  expect_piece(out + "rooted.png", 0, 0, 4, 4, false);
  // The later element of the same name replaces the earlier 2 × 2 piece.
  expect_piece(out + "same.png", 0, 0, 3, 3, false);
  // In a PNG header, colour type 2 is RGB and 6 is RGB with alpha.
  EXPECT_EQ(png_colour_type(out + "opaque.png"), 2);
  EXPECT_EQ(png_colour_type(out + "kept.png"), 6);
  EXPECT_FALSE(fs::exists(fixture.dir.file("escape.png")));
  for (const char *skipped : {"wide.png", "left.png", "empty.png", "far.png"})
    EXPECT_FALSE(fs::exists(out + skipped)) << skipped;
}

// The ending is compared with its case and its dot, so d.JPG, e.Jpeg and fjpg become PNG files
// under those names. In c.png.jpg the last ending decides.
TEST(Slicer, FormatFollowsTheNameOnly) {
  Fixture fixture(
      "a.jpg=0,0,16,16\n"
      "b.jpeg=0,0,16,16\n"
      "c.png.jpg=0,0,16,16\n"
      "d.JPG=0,0,16,16\n"
      "e.Jpeg=0,0,16,16\n"
      "fjpg=0,0,16,16\n"
      "g.jpg=60,0,10,10,alpha\n");
  ProgramResult run = fixture.slice();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string out = fixture.dir.file("out/");
  for (const char *name : {"a.jpg", "b.jpeg", "c.png.jpg", "g.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_format(out + name), "jpeg");
    PixbufPtr piece = load_image(out + name);
    // JPEG has no alpha channel, so the "alpha" flag of g.jpg has no effect, even though its area
    // is fully transparent, and no warning is given.
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(piece.get()));
  }
  for (const char *name : {"d.JPG", "e.Jpeg", "fjpg"}) EXPECT_EQ(file_format(out + name), "png");

  // Quality 99 keeps a smooth gradient within a few levels.
  PixbufPtr jpeg = load_image(out + "a.jpg");
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      Rgba got = pixel_at(jpeg.get(), x, y);
      Rgba want = layout_pixel(x, y);
      EXPECT_NEAR(got.r, want.r, 4);
      EXPECT_NEAR(got.g, want.g, 4);
      EXPECT_NEAR(got.b, want.b, 4);
    }
}

// The "alpha" flag keeps a channel that is there but does not add one to a layout without it.
TEST(Slicer, RgbLayoutGivesRgbPiecesWhateverTheFlags) {
  Fixture fixture("plain.png=0,0,8,8\nasked.png=0,0,8,8,alpha\nrefused.png=0,0,8,8,noalpha\n",
                  false);
  ProgramResult run = fixture.slice();
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char *name : {"plain.png", "asked.png", "refused.png"}) {
    expect_piece(fixture.dir.file("out/") + name, 0, 0, 8, 8, false);
    EXPECT_EQ(png_colour_type(fixture.dir.file("out/") + name), 2);
  }
}

TEST(Slicer, ImageSizeAgainstTemplateSize) {
  // Smaller image: what reaches past it is refused, the rest is cut.
  Fixture smaller("inside.png=0,0,40,24\npast.png=30,0,20,10\n", true, 40, 24);
  ProgramResult run = smaller.slice();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "WARNING: Failed to process 'past.png'!\n");
  expect_piece(smaller.dir.file("out/inside.png"), 0, 0, 40, 24, false);

  // Larger image: the template's size still bounds the elements.
  Fixture larger("beyond.png=80,0,10,10\nedge.png=70,0,10,10\n", true, 100, 60);
  run = larger.slice();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "WARNING: Element 'beyond.png' is out of bounds (80 0 10 10)!\n");
  expect_piece(larger.dir.file("out/edge.png"), 70, 0, 10, 10, false);
}

TEST(Slicer, OutputDirectory) {
  Fixture fixture("a.png=0,0,4,4\nicons/b.png=0,0,4,4\n");
  // Made beforehand because the slicer does not create subdirectories named by elements.
  fs::create_directories(fixture.dir.file("here/icons"));

  // Without one, pieces land in the working directory.
  ProgramResult run =
      run_program(SLICER_PATH, {"layout.ini", "layout.png"}, fixture.dir.file("here"));
  // The program runs in here/, so the plain names do not reach the files one level up; the next
  // run uses "../".
  EXPECT_EQ(run.status, 128) << "the template is not in here/";
  run = run_program(SLICER_PATH, {"../layout.ini", "../layout.png"}, fixture.dir.file("here"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Creating"), std::string::npos);
  EXPECT_TRUE(fs::exists(fixture.dir.file("here/a.png")));
  EXPECT_TRUE(fs::exists(fixture.dir.file("here/icons/b.png")));

  // Nested directories are made with mode 755 less the umask.
  fs::create_directories(fixture.dir.file("deep/icons"));
  run = fixture.slice({"out/sub/dir"});
  // rfind with position 0 can match only at the start, so this asks for the first line of the
  // output.
  EXPECT_EQ(run.out.rfind("Creating directory out/sub/dir\n", 0), 0u) << run.out;
  // The mask can only be read by setting it, so it is set to 0 and put back at once. The program
  // inherits the same mask from this process, which makes the modes below predictable.
  mode_t mask = umask(0);
  umask(mask);
  for (const char *level : {"out", "out/sub", "out/sub/dir"}) {
    struct stat info;
    ASSERT_EQ(stat(fixture.dir.file(level).c_str(), &info), 0) << level;
    // The & 0777 removes the file type bits. With a mask of 022, for example, 0755 stays 0755;
    // with 077 it becomes 0700.
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask) << level;
  }
  // A missing subdirectory of the output directory is not made: that piece fails.
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err, "WARNING: Failed to save 'icons/b.png'!\n");
  // One failed save does not stop the run: the other piece is listed and "Done!" still appears,
  // though the status is 128.
  EXPECT_NE(run.out.find("Processed a.png\nDone!\n\n"), std::string::npos) << run.out;
}

TEST(Slicer, OutputThatCannotBeWritten) {
  Fixture fixture("a.png=0,0,4,4\nb.jpg=0,0,4,4\n");
  fixture.dir.write("plain-file", "keep me");
  // The name exists, so no directory is created and no "Creating directory" line appears. The
  // trouble shows when the pieces are saved, once for each.
  ProgramResult run = fixture.slice({"plain-file"});
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.out, std::string(kSummary80x48) +
                         "Number of elements: 2\nNumber of colours:  0\n\nDone!\n\n");
  EXPECT_EQ(run.err, "WARNING: Failed to save 'a.png'!\nWARNING: Failed to save 'b.jpg'!\n");

  run = fixture.slice({""});
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.out, "Creating directory \n\n");
  EXPECT_EQ(run.err, "ERROR: Failed to create directory!\n");

  fs::create_directory(fixture.dir.file("locked"));
  // Reading and entering stay allowed but writing does not, so creating an entry in it fails for
  // an ordinary user.
  fs::permissions(fixture.dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  run = fixture.slice({"locked/new"});
  // Restored before the checks, so that the directory can be cleaned up whatever their outcome.
  fs::permissions(fixture.dir.file("locked"), fs::perms::owner_all);
  if (geteuid() != 0) {  // root writes anyway
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.out, "Creating directory locked/new\n\n");
    EXPECT_EQ(run.err, "ERROR: Failed to create directory!\n");
  }
}

TEST(Slicer, InputsThatCannotBeRead) {
  Fixture fixture("a.png=0,0,4,4\n");
  std::string png = fixture.dir.file("layout.png");
  const std::string whole = read_file(png);
  ASSERT_FALSE(whole.empty());
  // Half a PNG still has a valid start, so the loader has to notice the missing end and must not
  // accept a partial image.
  fixture.dir.write("truncated.png", whole.substr(0, whole.size() / 2));
  fixture.dir.write("empty.png", "");
  fixture.dir.write("text.png", "not an image at all\n");
  fs::create_directory(fixture.dir.file("folder.png"));

  const std::string summary =
      std::string(kSummary80x48) + "Number of elements: 1\nNumber of colours:  0\n\n";
  for (const char *image : {"truncated.png", "empty.png", "text.png", "folder.png"}) {
    SCOPED_TRACE(image);
    ProgramResult run = run_program(SLICER_PATH, {"layout.ini", image}, fixture.dir.path());
    EXPECT_EQ(run.status, 128);
    // The summary comes from the template, which is read before the image, so it is complete even
    // though the image fails. The extra newline separates it from the error.
    EXPECT_EQ(run.out, summary + "\n");
    EXPECT_EQ(run.err, "ERROR: Failed to load image file!\n");
  }

  // The template is read after the output directory is made, which stays.
  fixture.dir.write("bad.ini",
                    "[Main]\nTemplateWidth=0\nTemplateHeight=1\n[Elements]\na=1,1,1,1\n");
  ProgramResult run =
      run_program(SLICER_PATH, {"bad.ini", "layout.png", "made"}, fixture.dir.path());
  EXPECT_EQ(run.status, 128);
  // A width of 0 is refused while the template is read, so no summary is printed.
  EXPECT_EQ(run.out, "Creating directory made\n");
  EXPECT_EQ(run.err, "ERROR: Bad template dimensions!\n");
  EXPECT_TRUE(fs::is_directory(fixture.dir.file("made")));
}

// Three numbers are too few for an element, so the line is left out of the count and not merely
// skipped later. An empty set of elements is still a success, and the output directory is created
// all the same.
TEST(Slicer, NoParsedElementsWritesNothing) {
  Fixture fixture("short.png=1,2,3\n");
  ProgramResult run = fixture.slice();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "WARNING: Failed to parse 'short.png'!\n");
  EXPECT_EQ(run.out, std::string("Creating directory out\n") + kSummary80x48 +
                         "Number of elements: 0\nNumber of colours:  0\n\nDone!\n\n");
  EXPECT_TRUE(fs::is_empty(fixture.dir.file("out")));
}

TEST(Slicer, ManyThousandsOfElements) {
  std::string elements;
  // The two remainders keep each 1 × 1 element inside 80 × 48, so none is refused.
  for (int i = 0; i < 5000; i++)
    elements += "p" + std::to_string(i) + ".png=" + std::to_string(i % 80) + "," +
                std::to_string(i % 48) + ",1,1\n";
  Fixture fixture(elements);
  ProgramResult run = fixture.slice();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Number of elements: 5000\n"), std::string::npos);
  EXPECT_NE(run.out.find("Processed p4999.png\nDone!\n\n"), std::string::npos);
  // The last element checks that position and name still belong together after thousands of
  // pieces: 4999 % 80 = 39 and 4999 % 48 = 7, an opaque pixel, so no alpha channel is expected.
  expect_piece(fixture.dir.file("out/p4999.png"), 4999 % 80, 4999 % 48, 1, 1, false);
}

}  // namespace
