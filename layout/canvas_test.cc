/*
 * Draws on small canvases and reads single pixels back to check creation, filling and pasting.
 * Refused rectangles must leave the canvas untouched rather than be clipped to it, so the tests
 * look at pixels that a clipped drawing would have changed. Sizes that cannot be allocated end the
 * process, and are tried in death tests.
 */
#include "layout/canvas.h"

#include "tests/support/images.h"

#include <gtest/gtest.h>

namespace {

// Sets only the two fields that new_canvas reads.
Template sized(gint32 width, gint32 height) {
  Template templ;
  templ.width = width;
  templ.height = height;
  return templ;
}

TEST(NewCanvas, TransparentWhiteOfTheTemplatesSize) {
  Template templ = sized(7, 3);
  PixbufPtr canvas(new_canvas(&templ));
  ASSERT_TRUE(canvas);
  EXPECT_EQ(gdk_pixbuf_get_width(canvas.get()), 7);
  EXPECT_EQ(gdk_pixbuf_get_height(canvas.get()), 3);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(canvas.get()), 4);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 7; x++) EXPECT_EQ(pixel_at(canvas.get(), x, y), (Rgba{255, 255, 255, 0}));
}

TEST(NewCanvasDeathTest, SizesThatCannotBeAllocatedEndTheProgram) {
  // The product of 65536 × 65536 is 2^32, which would wrap to 0 in 32 bits and look small;
  // new_canvas multiplies in 64 bits.
  const struct {
    gint32 width, height;
    const char *message;
  } cases[] = {
      {-800, 480, "^ERROR: Failed to allocate memory for new image \\(-800 x 480\\)!\n$"},
      {10, -1, "^ERROR: Failed to allocate memory for new image \\(10 x -1\\)!\n$"},
      {G_MAXINT32, G_MAXINT32,
       "^ERROR: Failed to allocate memory for new image \\(2147483647 x 2147483647\\)!\n$"},
      // One row beyond the most pixels that an image may have when read.
      {16384, 16385, "^ERROR: Failed to allocate memory for new image \\(16384 x 16385\\)!\n$"},
      {65536, 65536, "^ERROR: Failed to allocate memory for new image \\(65536 x 65536\\)!\n$"},
  };
  for (const auto &c : cases) {
    Template templ = sized(c.width, c.height);
    // The call runs in a child process, so its exit does not end the tests; the pattern is matched
    // against what it prints to stderr.
    EXPECT_EXIT(new_canvas(&templ), testing::ExitedWithCode(128), c.message);
  }
}

TEST(FillRect, OnlyWholeRectanglesInsideTheCanvas) {
  Template templ = sized(10, 10);
  PixbufPtr canvas(new_canvas(&templ));
  // 8 + 2 reaches the edge at 10 exactly and is still inside; the width of 3 below would reach 11.
  EXPECT_TRUE(fill_rect(canvas.get(), 8, 8, 2, 2, 0x11223344));
  EXPECT_EQ(pixel_at(canvas.get(), 9, 9), (Rgba{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(pixel_at(canvas.get(), 7, 9), (Rgba{255, 255, 255, 0}));
  EXPECT_FALSE(fill_rect(canvas.get(), -1, 0, 5, 5, 0x000000FF));
  EXPECT_FALSE(fill_rect(canvas.get(), 8, 8, 3, 2, 0x000000FF));
  EXPECT_FALSE(fill_rect(canvas.get(), 0, 0, 0, 5, 0x000000FF));
  // Clipping the rectangle at x = -1 would have painted this pixel black.
  EXPECT_EQ(pixel_at(canvas.get(), 0, 0), (Rgba{255, 255, 255, 0}));
}

TEST(PasteImage, ReplacesPixelsAlphaIncluded) {
  Template templ = sized(10, 10);
  PixbufPtr canvas(new_canvas(&templ));
  PixbufPtr rgb =
      make_image(4, 4, false, [](int x, int y) { return Rgba{guint8(x), guint8(y), 9, 0}; });
  PixbufPtr rgba =
      make_image(3, 3, true, [](int x, int y) { return Rgba{1, 2, 3, guint8(x * 10 + y)}; });

  EXPECT_TRUE(paste_image(canvas.get(), rgb.get(), 1, 1, 2, 2));  // top-left part only
  // Canvas (2, 2) takes source (1, 1). The source has no alpha channel, so the copy is opaque.
  EXPECT_EQ(pixel_at(canvas.get(), 2, 2), (Rgba{1, 1, 9, 255}));
  EXPECT_EQ(pixel_at(canvas.get(), 3, 3), (Rgba{255, 255, 255, 0}));
  EXPECT_TRUE(paste_image(canvas.get(), rgba.get(), 1, 1, 3, 3));  // no blending
  // Blending a source pixel of alpha 0 would have kept the colour pasted before.
  EXPECT_EQ(pixel_at(canvas.get(), 1, 1), (Rgba{1, 2, 3, 0}));
  // Canvas (3, 2) takes source (2, 1), whose alpha is 2 × 10 + 1 = 21.
  EXPECT_EQ(pixel_at(canvas.get(), 3, 2), (Rgba{1, 2, 3, 21}));

  EXPECT_FALSE(paste_image(canvas.get(), rgba.get(), 0, 0, 4, 3));  // source too narrow
  EXPECT_FALSE(paste_image(canvas.get(), rgb.get(), -1, 0, 4, 4));
  EXPECT_FALSE(paste_image(canvas.get(), rgb.get(), 8, 8, 4, 4));
  // These two corners are where clipped versions of the last two pastes would have landed.
  EXPECT_EQ(pixel_at(canvas.get(), 0, 0), (Rgba{255, 255, 255, 0}));
  EXPECT_EQ(pixel_at(canvas.get(), 9, 9), (Rgba{255, 255, 255, 0}));
}

}  // namespace
