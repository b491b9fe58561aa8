/*
 * Tests the alpha scan and the alpha-stripping copy on small images built in memory. Colours that
 * encode each pixel's coordinates let a copied sample be traced back to its source position.
 * Sub-pixbuf views, whose rows lie further apart than their own width, check that both functions
 * step by rowstride and stay inside the view. The last test covers the precondition messages for
 * images that are refused.
 */
#include "slicer/alpha.h"

#include "imageio/glib_ptr.h"
#include "tests/support/glib_output.h"
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 10 × 4 RGBA image whose pixel (x, y) holds R = x, G = y, B = 7 and the
// given alpha.
PixbufPtr numbered_image(guint8 alpha) {
  return make_image(10, 4, true,
                    [alpha](int x, int y) { return Rgba{guint8(x), guint8(y), 7, alpha}; });
}

// Steps by rowstride because rows may be padded; the 3 picks the alpha byte of an RGBA pixel. With
// a rowstride of 40, pixel (4, 2) has its alpha at 2 * 40 + 4 * 4 + 3 = 99.
void set_alpha(GdkPixbuf *pixbuf, int x, int y, guint8 alpha) {
  gdk_pixbuf_get_pixels(pixbuf)[y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4 + 3] = alpha;
}

TEST(CheckIfPixbufNeedsAlpha, FindsAnyPixelBelowOpaque) {
  PixbufPtr opaque = numbered_image(255);
  EXPECT_FALSE(check_if_pixbuf_needs_alpha(opaque.get()));

  // The first and last pixels of the image, one inside it and the end of a row. An alpha of 254 is
  // the closest value to opaque that must still be noticed.
  const struct {
    int x, y;
    guint8 alpha;
  } cases[] = {{0, 0, 254}, {9, 3, 254}, {4, 2, 0}, {9, 0, 128}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // A fresh opaque image each time, so that the one changed pixel alone decides the result.
    PixbufPtr image = numbered_image(255);
    set_alpha(image.get(), c.x, c.y, c.alpha);
    EXPECT_TRUE(check_if_pixbuf_needs_alpha(image.get()));
  }
}

TEST(CheckIfPixbufNeedsAlpha, AViewReadsOnlyItsOwnPixels) {
  // Transparent all around a 3 × 2 opaque window at (2, 1).
  PixbufPtr parent = numbered_image(0);
  for (int y = 1; y < 3; y++)
    for (int x = 2; x < 5; x++) set_alpha(parent.get(), x, y, 255);
  PixbufPtr view(gdk_pixbuf_new_subpixbuf(parent.get(), 2, 1, 3, 2));
  EXPECT_FALSE(check_if_pixbuf_needs_alpha(view.get()));
  // Parent pixel (4, 2) is the view's last one, (2, 1). The view shares the parent's pixels, so
  // the change shows without making a new view.
  set_alpha(parent.get(), 4, 2, 254);
  EXPECT_TRUE(check_if_pixbuf_needs_alpha(view.get()));
}

TEST(StripAlphaFromPixbuf, CopiesColourSamplesIntoPackedRows) {
  PixbufPtr parent = numbered_image(0);  // fully transparent: stored colours must show
  // Narrow views too: each row's last pixel must not spill into the next row.
  for (int width : {1, 2, 3}) {
    SCOPED_TRACE(width);
    PixbufPtr view(gdk_pixbuf_new_subpixbuf(parent.get(), 2, 1, width, 2));
    // A view keeps its parent's rowstride, at least 40 bytes here against at most 12 of its own
    // pixels, so a copy that took the source rows as packed would fail below.
    ASSERT_GT(gdk_pixbuf_get_rowstride(view.get()), width * 4);

    PixbufPtr stripped(strip_alpha_from_pixbuf(view.get()));
    ASSERT_TRUE(stripped);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(stripped.get()), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(stripped.get()));
    EXPECT_EQ(gdk_pixbuf_get_width(stripped.get()), width);
    EXPECT_EQ(gdk_pixbuf_get_height(stripped.get()), 2);
    EXPECT_EQ(gdk_pixbuf_get_rowstride(stripped.get()), width * 3);
    const guint8 *pixels = gdk_pixbuf_read_pixels(stripped.get());
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < width; x++) {
        const guint8 *p = pixels + gsize(y) * width * 3 + gsize(x) * 3;
        // The view starts at (2, 1), so its pixel (0, 0) holds R = 2 and G = 1.
        EXPECT_EQ(p[0], x + 2);
        EXPECT_EQ(p[1], y + 1);
        EXPECT_EQ(p[2], 7);
      }
  }
  // The source is left as it was.
  EXPECT_EQ(gdk_pixbuf_read_pixels(parent.get())[3], 0);
}

TEST(AlphaFunctions, RefuseImagesWithoutFourChannels) {
  PixbufPtr rgb = filled_image(2, 2, false, 0x102030FF);

  // Each expected text quotes the condition as written in alpha.cc, so rewording a check there
  // means changing it here too. The 2 × 2 size passes the width and height checks, which come
  // first when stripping.
  const PreconditionCase cases[] = {
      {[&] { EXPECT_FALSE(check_if_pixbuf_needs_alpha(rgb.get())); },
       "check_if_pixbuf_needs_alpha: assertion 'bytes_per_pixel == 4' failed"},
      {[&] { EXPECT_EQ(strip_alpha_from_pixbuf(rgb.get()), nullptr); },
       "strip_alpha_from_pixbuf: assertion 'bytes_per_pixel == 4' failed"},
      {[] { EXPECT_FALSE(check_if_pixbuf_needs_alpha(nullptr)); },
       "check_if_pixbuf_needs_alpha: assertion 'pixbuf != NULL' failed"},
  };
  for (const PreconditionCase &c : cases) EXPECT_TRUE(reports_precondition(c));
}

}  // namespace
