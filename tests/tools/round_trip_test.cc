// Slicing the bundled example and regenerating it from the pieces gives the
// layout image back, element by element.
#include "layout/template.h"
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RoundTrip, SliceThenRegenerateGivesTheLayoutBack) {
  TempDir dir;
  const std::string layout = std::string(EXAMPLES_DIR) + "/layout.ini";
  // The example's elements, as its template lists them.
  const TemplatePtr templ(read_template(layout.c_str()));
  ASSERT_TRUE(templ);
  ASSERT_FALSE(templ->elements.empty());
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
  for (const Element *e : templ->elements)
    for (int y = e->y; y < e->y + e->height; y++)
      for (int x = e->x; x < e->x + e->width; x++) {
        Rgba p = pixel_at(original.get(), x, y);
        if (e->noalpha) p.a = 255;
        expected.fill(x, y, 1, 1, p);
      }
  // JPEG pieces come back within the error of quality 99, the rest exactly.
  EXPECT_EQ(first_difference(whole.get(), expected, 16), "");
  for (const Element *e : templ->elements) {
    const std::string &name = e->name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") != 0) continue;
    for (int y = e->y; y < e->y + e->height; y++)
      for (int x = e->x; x < e->x + e->width; x++)
        ASSERT_EQ(pixel_at(whole.get(), x, y), expected.at(x, y))
            << name << " at " << x << "," << y;
  }
}

}  // namespace
