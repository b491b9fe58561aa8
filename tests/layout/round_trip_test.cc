// Slicing the bundled example and regenerating it from the pieces gives the
// layout image back, element by element.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Rect {
  const char *name;
  int x, y, width, height;
  bool noalpha;
};

// The example's elements, as examples/layout.ini lists them.
const Rect kElements[] = {
    {"header.png", 0, 0, 400, 40, false},        {"button-normal.png", 10, 50, 120, 40, false},
    {"button-hover.png", 140, 50, 120, 40, false}, {"button-pressed.png", 270, 50, 120, 40, true},
    {"check-on.png", 10, 100, 24, 24, false},    {"check-off.png", 40, 100, 24, 24, false},
    {"radio-on.png", 70, 100, 24, 24, false},    {"panel.png", 100, 100, 290, 110, false},
    {"photo.jpg", 10, 130, 80, 80, false},       {"slider-trough.png", 10, 220, 380, 16, false},
    {"slider-knob.png", 20, 240, 30, 30, false}, {"footer.jpeg", 0, 280, 400, 20, false},
};

TEST(RoundTrip, SliceThenRegenerateGivesTheLayoutBack) {
  TempDir dir;
  const std::string layout = std::string(EXAMPLES_DIR) + "/layout.ini";
  ProgramResult sliced = run_program(
      SLICER_PATH, {layout, std::string(EXAMPLES_DIR) + "/layout.png", "pieces"}, dir.path());
  ASSERT_EQ(sliced.status, 0) << sliced.err;
  ProgramResult regenerated =
      run_program(REGENERATOR_PATH, {layout, "whole.png", "pieces"}, dir.path());
  ASSERT_EQ(regenerated.status, 0) << regenerated.err;
  EXPECT_EQ(regenerated.err, "");

  PixbufPtr original = load_image(std::string(EXAMPLES_DIR) + "/layout.png");
  PixbufPtr whole = load_image(dir.file("whole.png"));
  const int width = gdk_pixbuf_get_width(original.get());
  const int height = gdk_pixbuf_get_height(original.get());

  // Outside the elements everything is transparent white; inside, the
  // layout's pixels, opaque where the piece lost its alpha channel.
  Picture expected(width, height, {255, 255, 255, 0});
  for (const Rect &e : kElements)
    for (int y = e.y; y < e.y + e.height; y++)
      for (int x = e.x; x < e.x + e.width; x++) {
        Rgba p = pixel_at(original.get(), x, y);
        if (e.noalpha) p.a = 255;
        expected.fill(x, y, 1, 1, p);
      }
  // JPEG pieces come back within the error of quality 99, the rest exactly.
  EXPECT_EQ(first_difference(whole.get(), expected, 16), "");
  for (const Rect &e : kElements) {
    std::string name = e.name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") != 0) continue;
    for (int y = e.y; y < e.y + e.height; y++)
      for (int x = e.x; x < e.x + e.width; x++)
        ASSERT_EQ(pixel_at(whole.get(), x, y), expected.at(x, y)) << e.name << " at " << x << "," << y;
  }
}

}  // namespace
