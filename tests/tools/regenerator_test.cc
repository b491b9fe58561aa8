// layout-regenerator run as a program on small sets of element files.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a pixel holds where nothing was pasted; the colour under the zero alpha counts too, so it
// has to be white.
const Rgba kClear{255, 255, 255, 0};
const Rgba kPink{255, 0, 255, 255};

// Gives neighbouring pixels different colours, so a shifted or scaled paste shows: (3, 2) gives
// 70, 170, 60. Past x = 12 or y = 13 the values wrap in guint8, which does no harm as the expected
// pixels come from this same function.
Rgba piece_pixel(int x, int y) { return {guint8(10 + x * 20), guint8(200 - y * 15), 60, 255}; }

// Smooth enough for JPEG to keep within a few levels.
Rgba photo_pixel(int x, int y) { return {guint8(100 + x * 3), guint8(150 - y * 2), 60, 255}; }

// Fits only a 40 x 20 layout with exactly one entry under [Colours].
std::string summary(int elements) {
  return "Template width:     40\nTemplate height:    20\nNumber of elements: " +
         std::to_string(elements) + "\nNumber of colours:  1\n\n";
}

// Each element of the layout exercises one rule. Standard output, the warnings and the pixels are
// then checked separately, because an element can be reported as processed and still leave the
// canvas untouched.
TEST(Regenerator, PastesEachPieceByItsRules) {
  TempDir dir;
  fs::create_directory(dir.file("pieces"));
  // The name is joined to "pieces/", so a name starting with "../" lands beside that directory.
  auto piece = [&](const char *name, int w, int h, bool alpha,
                   const std::function<Rgba(int, int)> &colour) {
    save_png(make_image(w, h, alpha, colour).get(), dir.file(std::string("pieces/") + name));
  };
  // Half transparent, with colours of its own under the transparency.
  piece("a.png", 10, 10, true, [](int x, int y) {
    Rgba p = piece_pixel(x, y);
    // The expected image holds these same values, so a paste has to copy colour and alpha as they
    // are; blending onto the canvas would change both halves.
    p.a = x < 5 ? 0 : 128;
    return p;
  });
  // Larger than its 5 x 5 element: the top left 5 x 5 pixels are expected, neither scaled nor
  // centred.
  piece("big.png", 8, 8, true, piece_pixel);
  // One pixel narrower than its 5 x 5 element: reported as processed without a warning, yet x 25
  // to 29 is expected to stay clear.
  piece("narrow.png", 4, 5, true, piece_pixel);
  // Has no alpha channel, so its pixels must come out with alpha 255.
  piece("rgb.png", 5, 5, false, piece_pixel);
  piece("over.png", 3, 3, true, [](int, int) { return Rgba{0, 0, 255, 255}; });
  PixbufPtr photo = make_image(10, 10, false, photo_pixel);
  ASSERT_TRUE(gdk_pixbuf_save(photo.get(), dir.file("pieces/b.jpg").c_str(), "jpeg", nullptr,
                              "quality", "99", nullptr));
  // This file and the directory below exist but cannot be decoded, which gives a different warning
  // from a missing file and no pink.
  dir.write("pieces/text.png", "just some text\n");
  fs::create_directory(dir.file("pieces/folder.png"));
  piece("../up.png", 5, 5, true, piece_pixel);  // beside the input directory

  // Order matters: over.png comes last and covers the corner of a.png. edge.png ends at 36 + 5 =
  // 41, past the width of 40. zero.png has no width, and neg.png starts left of the canvas.
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=40\nTemplateHeight=20\n"
            "[Elements]\n"
            "a.png=0,0,10,10\n"
            "b.jpg=10,0,10,10\n"
            "big.png=20,0,5,5\n"
            "narrow.png=25,0,5,5\n"
            "missing.png=30,0,5,5\n"
            "text.png=35,0,5,5\n"
            "folder.png=35,5,5,5\n"
            "edge.png=36,0,5,5\n"
            "../up.png=30,10,5,5\n"
            "zero.png=0,15,0,5\n"
            "neg.png=-2,12,5,5\n"
            "rgb.png=0,10,5,5\n"
            "over.png=0,0,3,3\n"
            "[Colours]\nignored=1,1,1,1\n");
  // The fourth argument, "extra", must change neither the status nor the output.
  ProgramResult run =
      run_program(REGENERATOR_PATH, {"layout.ini", "whole.jpg", "pieces", "extra"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // All 13 elements are counted, but only eight are reported as processed: text.png, folder.png,
  // edge.png, ../up.png and zero.png are not.
  EXPECT_EQ(run.out, summary(13) +
                         "Processed a.png\nProcessed b.jpg\nProcessed big.png\n"
                         "Processed narrow.png\nProcessed missing.png\nProcessed neg.png\n"
                         "Processed rgb.png\nProcessed over.png\n"
                         "\nSaving a 'whole.jpg' image, this might take a while...\nDone!\n\n");
  EXPECT_EQ(run.err,
            "WARNING: Element file name 'missing.png' not found, using PINK!\n"
            "WARNING: Failed to load element image 'text.png', ignoring!\n"
            "WARNING: Failed to load element image 'folder.png', ignoring!\n"
            "WARNING: Element 'edge.png' is out of bounds (36 0 5 5)!\n"
            "WARNING: Element '../up.png' leaves the input directory, skipping!\n"
            "WARNING: Element file name 'zero.png' not found, using PINK!\n"
            "WARNING: Element file name 'neg.png' not found, using PINK!\n");

  // Colour type 6 is RGB with alpha: the output is a PNG even though its name ends in .jpg.
  EXPECT_EQ(png_colour_type(dir.file("whole.jpg")), 6);
  PixbufPtr whole = load_image(dir.file("whole.jpg"));
  // Elements that paint nothing get no fill below. For neg.png that shows at x 0 to 2, y 15 and
  // 16, which rgb.png does not cover.
  Picture expected(40, 20, kClear);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) {
      Rgba p = piece_pixel(x, y);
      p.a = x < 5 ? 0 : 128;
      expected.fill(x, y, 1, 1, p);
      expected.fill(10 + x, y, 1, 1, photo_pixel(x, y));
      if (x < 5 && y < 5) {
        expected.fill(20 + x, y, 1, 1, piece_pixel(x, y));
        expected.fill(x, 10 + y, 1, 1, piece_pixel(x, y));
      }
    }
  expected.fill(30, 0, 5, 5, kPink);
  // Has to follow the loop, which fills the same corner with a.png's pixels.
  expected.fill(0, 0, 3, 3, {0, 0, 255, 255});
  // JPEG error only in b.jpg's rectangle: all within it, then the rest exactly.
  EXPECT_EQ(first_difference(whole.get(), expected, 6), "");
  // Takes the output's own pixels for b.jpg's rectangle, so the exact comparison can only fail
  // outside it.
  for (int y = 0; y < 10; y++)
    for (int x = 10; x < 20; x++) expected.fill(x, y, 1, 1, pixel_at(whole.get(), x, y));
  EXPECT_EQ(first_difference(whole.get(), expected), "");
}

TEST(Regenerator, InputDirectoryForms) {
  TempDir dir;
  fs::create_directories(dir.file("work/pieces"));
  dir.write("work/layout.ini",
            "[Main]\nTemplateWidth=40\nTemplateHeight=20\n[Elements]\na.png=0,0,2,2\n"
            "[Colours]\nc=1,1,1,1\n");
  // The two a.png files differ in colour, so the pixel read back tells which directory was used.
  save_png(make_image(2, 2, true, [](int, int) { return Rgba{1, 2, 3, 255}; }).get(),
           dir.file("work/a.png"));
  save_png(make_image(2, 2, true, [](int, int) { return Rgba{7, 8, 9, 255}; }).get(),
           dir.file("work/pieces/a.png"));
  const struct {
    std::vector<std::string> directory;
    Rgba pixel;
  } cases[] = {
      {{}, {1, 2, 3, 255}},          {{""}, {1, 2, 3, 255}}, {{"pieces"}, {7, 8, 9, 255}},
      {{"pieces/"}, {7, 8, 9, 255}}, {{"nowhere"}, kPink},
  };
  for (const auto &c : cases) {
    // Without a directory argument the vector is empty and must not be indexed.
    SCOPED_TRACE(c.directory.empty() ? "(none)" : c.directory[0]);
    std::vector<std::string> arguments{"layout.ini", "out.png"};
    arguments.insert(arguments.end(), c.directory.begin(), c.directory.end());
    ProgramResult run = run_program(REGENERATOR_PATH, arguments, dir.file("work"));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Processed a.png\n"), std::string::npos) << run.out;
    PixbufPtr out = load_image(dir.file("work/out.png"));
    EXPECT_EQ(pixel_at(out.get(), 1, 1), c.pixel);
    // (1, 1) is the last pixel of the 2 x 2 piece and (2, 2) the first beyond it.
    EXPECT_EQ(pixel_at(out.get(), 2, 2), kClear);
  }
}

TEST(Regenerator, FailuresOfTheWholeImage) {
  TempDir dir;
  // The negative width gets through parsing and is printed in the summary; the run fails only when
  // the image is allocated.
  dir.write("huge.ini", "[Main]\nTemplateWidth=-1\nTemplateHeight=20\n[Elements]\na=0,0,1,1\n");
  ProgramResult run = run_program(REGENERATOR_PATH, {"huge.ini", "out.png"}, dir.path());
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err, "ERROR: Failed to allocate memory for new image (-1 x 20)!\n");
  EXPECT_EQ(run.out,
            "Template width:     -1\nTemplate height:    20\n"
            "Number of elements: 1\nNumber of colours:  0\n\n");

  dir.write("ok.ini", "[Main]\nTemplateWidth=4\nTemplateHeight=4\n[Elements]\na=0,0,1,1\n");
  // A directory in the output's place makes the save fail, after the elements have been handled.
  fs::create_directory(dir.file("taken.png"));
  run = run_program(REGENERATOR_PATH, {"ok.ini", "taken.png", "nowhere"}, dir.path());
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err,
            "WARNING: Element file name 'a' not found, using PINK!\n"
            "ERROR: Failed to save image file!\n");
  EXPECT_TRUE(fs::is_directory(dir.file("taken.png")));
}

// Where a file is and when it was last written.
std::string identity(const std::string &path) {
  struct stat status{};
  if (stat(path.c_str(), &status) != 0) return "none";
  // The inode changes when a new file replaces the old one, the time when it is rewritten in
  // place.
  return std::to_string(status.st_ino) + "@" + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec);
}

// With --compare and --jobs the output image as it was is decoded while the
// pieces are, and the file is treated as without --jobs: left alone when its
// pixels are the new image's, whoever wrote it, and written again when they
// are not, or when it is no image of that size at all. An output that is no
// regular file is never opened to be read.
TEST(Regenerator, CompareWithJobsKeepsAnUnchangedImageAsWithout) {
  TempDir dir;
  fs::create_directory(dir.file("pieces"));
  save_png(make_image(20, 10, true, piece_pixel).get(), dir.file("pieces/a.png"));
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=40\nTemplateHeight=20\n[Elements]\na.png=0,0,20,10\n");
  const std::vector<std::string> arguments{"layout.ini", "out.png", "pieces"};
  // Takes the options by value because it appends the file arguments to them.
  const auto regenerate = [&](std::vector<std::string> options) {
    options.insert(options.end(), arguments.begin(), arguments.end());
    return run_program(REGENERATOR_PATH, options, dir.path());
  };
  ASSERT_EQ(regenerate({}).status, 0);
  const std::string fresh = read_file(dir.file("out.png"));
  // The output already matches here, so this records the messages of an unchanged image without
  // --jobs.
  const ProgramResult reference = regenerate({"-C"});
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"-C", "-j", "4"}, std::vector<std::string>{"-C", "-j", "1"}}) {
    SCOPED_TRACE(options[2] + " jobs");
    // The same pixels, written by the image library's saver: kept.
    dir.write("out.png", fresh);
    // Taken after the write above, which itself changes the file's time.
    const std::string before = identity(dir.file("out.png"));
    ProgramResult run = regenerate(options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err);
    EXPECT_EQ(identity(dir.file("out.png")), before);
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
    EXPECT_TRUE(read_file(dir.file("out.png")) == fresh);
    // Other pixels, and a file that is no such image: written again.
    for (const std::string &earlier :
         {encoded_image(make_image(40, 20, true, photo_pixel).get(), "png"),
          encoded_image(make_image(40, 21, true, piece_pixel).get(), "png"),
          std::string("not an image\n")}) {
      dir.write("out.png", earlier);
      run = regenerate(options);
      EXPECT_EQ(run.status, 0) << run.err;
      PixbufPtr written = load_image(dir.file("out.png"));
      EXPECT_TRUE(image_is(written.get(), 40, 20, [](int x, int y) {
        return x < 20 && y < 10 ? piece_pixel(x, y) : kClear;
      }));
    }
  }
  const ProgramResult streamed = run_program(
      REGENERATOR_PATH, {"-C", "-j", "4", "layout.ini", "/dev/null", "pieces"}, dir.path());
  EXPECT_EQ(streamed.status, 0) << streamed.err;
}

}  // namespace
