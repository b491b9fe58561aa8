/*
 * Checks the canvas functions against values worked out by hand, read back as raw bytes, packed
 * values or widened channels. The layouts differ in depth and channel order, so that a swapped
 * channel or a wrong pixel size shows up. The clipping cases place shapes partly outside small
 * canvases and look at pixels inside and beside them. The blending cases cover the separate
 * arithmetic at 16, 24 and 32 bits.
 */
#include "recovery_menu/native/canvas.h"

#include <gtest/gtest.h>

namespace {

// The layouts frame buffer drivers report: RGB565, BGR at 24 bits, XRGB and
// XBGR (vfb's) at 32, and ARGB.
constexpr PixelLayout kBgr24{24, {0, 8}, {8, 8}, {16, 8}, {0, 0}};
constexpr PixelLayout kBgr32{32, {0, 8}, {8, 8}, {16, 8}, {0, 0}};
// The one layout here with an alpha field, so packing an opaque colour must fill the top byte with
// 255.
constexpr PixelLayout kArgb32{32, {16, 8}, {8, 8}, {0, 8}, {24, 8}};

TEST(NativeCanvas, PacksEachChannelWhereTheDriverPutsItDroppingLowBits) {
  const Rgba colour{249, 209, 157, 255};
  const struct {
    const char *name;
    PixelLayout layout;
    std::uint32_t packed;
  } cases[] = {
      {"RGB565", kRgb16, (249u >> 3) << 11 | (209u >> 2) << 5 | (157u >> 3)},
      {"RGB24", kRgb24, 0xF9D19Du},
      {"BGR24", kBgr24, 0x9DD1F9u},
      {"XRGB", kRgb32, 0xF9D19Du},
      {"XBGR", kBgr32, 0x9DD1F9u},
      {"ARGB", kArgb32, 0xFFF9D19Du},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(pack_pixel(c.layout, colour), c.packed) << c.name;
    // Unpacks the expected constant, not pack_pixel's result, so that each direction is checked on
    // its own.
    const Rgba back = unpack_pixel(c.layout, c.packed);
    if (c.layout.bits_per_pixel == 16) {
      // Widened with the top bits repeated: 249 -> 11111 -> 255, 209 -> 110100 -> 211.
      EXPECT_EQ(back.red, 255) << c.name;
      EXPECT_EQ(back.green, 211) << c.name;
      // 157 -> 10011, which widens to 10011100 = 156.
      EXPECT_EQ(back.blue, 156) << c.name;
    } else {
      EXPECT_EQ(back.red, 249) << c.name;
      EXPECT_EQ(back.green, 209) << c.name;
      EXPECT_EQ(back.blue, 157) << c.name;
    }
  }
}

TEST(NativeCanvas, StoresPixelsLittleEndianInTheirOwnWidth) {
  for (const PixelLayout &layout : {kRgb16, kRgb24, kRgb32}) {
    Canvas canvas = make_canvas(3, 2, layout);
    const int size = layout.bits_per_pixel / 8;
    ASSERT_EQ(canvas.stride, 3 * size);
    // The mask uses 1ull because a shift by 32 would be undefined on a 32-bit value; at 16 bits it
    // leaves 0xB2C3.
    store_pixel(canvas, 1, 1, 0x00A1B2C3u & ((1ull << layout.bits_per_pixel) - 1));
    const std::uint8_t *at = canvas.bytes.data() + canvas.stride + size;
    EXPECT_EQ(at[0], 0xC3);
    EXPECT_EQ(at[1], 0xB2);
    if (size > 2) {
      EXPECT_EQ(at[2], 0xA1);
    }
    EXPECT_EQ(load_pixel(canvas, 1, 1), 0x00A1B2C3u & ((1ull << layout.bits_per_pixel) - 1));
    EXPECT_EQ(load_pixel(canvas, 0, 1), 0u);
  }
}

TEST(NativeCanvas, RefusesLayoutsItCannotDraw) {
  EXPECT_TRUE(layout_supported(kRgb16));
  EXPECT_TRUE(layout_supported(kBgr32));
  // In turn: a depth of 8, channels of 10 bits, and red ending at 12 + 5 = 17 in a 16-bit pixel.
  EXPECT_FALSE(layout_supported(PixelLayout{8, {5, 3}, {2, 3}, {0, 2}, {0, 0}}));
  EXPECT_FALSE(layout_supported(PixelLayout{32, {22, 10}, {12, 10}, {2, 10}, {0, 0}}));
  EXPECT_FALSE(layout_supported(PixelLayout{16, {12, 5}, {5, 6}, {0, 5}, {0, 0}}));
}

TEST(NativeCanvas, FillsAreCutToTheCanvas) {
  Canvas canvas = make_canvas(4, 3, kRgb32);
  // Spans columns -2 to 1 and rows from 1 down, so columns 0 and 1 of rows 1 and 2 are filled.
  fill_rectangle(canvas, -2, 1, 4, 100, Rgba{1, 2, 3, 255});
  // Here x + width exceeds an int, and -5 + 6 = 1 ends the fill after row 0, so pixel (3, 0) alone
  // changes.
  fill_rectangle(canvas, 3, -5, 2147483647, 6, Rgba{9, 9, 9, 255});
  EXPECT_EQ(load_pixel(canvas, 0, 0), 0u);
  EXPECT_EQ(load_pixel(canvas, 1, 2), 0x010203u);
  EXPECT_EQ(load_pixel(canvas, 2, 1), 0u);
  EXPECT_EQ(load_pixel(canvas, 3, 0), 0x090909u);
  EXPECT_EQ(load_pixel(canvas, 3, 1), 0u);
}

TEST(NativeCanvas, CoverageBlendsAsDirectFBAtEachDepth) {
  const Rgba white{244, 247, 251, 255};
  const std::uint8_t coverage[4] = {0, 1, 128, 255};
  // 24 and 32 bits: (colour * (a + 1) + screen * (255 - a)) >> 8 over a
  // screen of (100, 50, 0).
  for (const PixelLayout &layout : {kRgb24, kRgb32, kBgr32}) {
    Canvas canvas = make_canvas(4, 1, layout);
    fill_rectangle(canvas, 0, 0, 4, 1, Rgba{100, 50, 0, 255});
    blend_coverage(canvas, 0, 0, coverage, 4, 1, 4, white);
    // Red at coverage 1 is (488 + 25400) >> 8 = 101. The alpha entries aren't compared.
    const Rgba expected[4] = {{100, 50, 0, 0}, {101, 51, 1, 0}, {172, 149, 126, 0}, white};
    for (int x = 0; x < 4; ++x) {
      const Rgba got = unpack_pixel(layout, load_pixel(canvas, x, 0));
      EXPECT_EQ(got.red, expected[x].red) << x;
      EXPECT_EQ(got.green, expected[x].green) << x;
      EXPECT_EQ(got.blue, expected[x].blue) << x;
    }
  }
  // 16 bits: in the packed pixel, with the alpha cut to 6 bits.
  Canvas canvas = make_canvas(4, 1, kRgb16);
  blend_coverage(canvas, 0, 0, coverage, 4, 1, 4, white);
  EXPECT_EQ(load_pixel(canvas, 0, 0), 0u);
  EXPECT_EQ(load_pixel(canvas, 1, 0), 0u);  // 1 >> 2 + 1 = 1 of 64: nothing yet
  EXPECT_EQ(load_pixel(canvas, 2, 0), 15u << 11 | 31u << 5 | 15u);  // 30, 61, 31 * 33 / 64
  EXPECT_EQ(load_pixel(canvas, 3, 0), pack_pixel(kRgb16, white));
}

TEST(NativeCanvas, CoverageIsCutToTheCanvas) {
  Canvas canvas = make_canvas(2, 2, kRgb32);
  const std::uint8_t coverage[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  // The map's columns 1 and 2 land on canvas columns 0 and 1; its first row lands on row 1 and the
  // other two fall below the canvas.
  blend_coverage(canvas, -1, 1, coverage, 3, 3, 3, Rgba{7, 7, 7, 255});
  EXPECT_EQ(load_pixel(canvas, 0, 0), 0u);
  EXPECT_EQ(load_pixel(canvas, 0, 1), 0x070707u);
  EXPECT_EQ(load_pixel(canvas, 1, 1), 0x070707u);
}

TEST(NativeCanvas, PicturesLayOverBlackAsDirectFBBlitsThem) {
  // Red 200 at alpha 255, 128, 1 and 0.
  const std::uint8_t rgba[16] = {200, 40, 60, 255, 200, 40, 60, 128,
                                 200, 40, 60, 1,   200, 40, 60, 0};
  const struct {
    PixelLayout layout;
    std::uint8_t red[4];
  } cases[] = {
      // 8 bits of alpha: 200 * (a + 1) >> 8.
      {kRgb24, {200, 100, 1, 0}},
      // 7 bits: 200 * ((a >> 1) + 1) >> 7, so that alpha 0 keeps a trace.
      {kRgb32, {200, 101, 1, 1}},
      // 6 bits, on the packed colour: 25 * ((a >> 2) + 1) >> 6, widened.
      {kRgb16, {206, 99, 0, 0}},
  };
  // Red 200 at alpha 128: 200 * 129 >> 8 = 100, 200 * 65 >> 7 = 101, and 25 * 33 >> 6 = 12, which
  // widens to 99.
  for (const auto &c : cases) {
    const Canvas picture = compose_over_black(rgba, 4, 1, c.layout);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(unpack_pixel(c.layout, load_pixel(picture, x, 0)).red, c.red[x])
          << c.layout.bits_per_pixel << " bits, pixel " << x;
    }
  }
}

TEST(NativeCanvas, CopiesAPictureToTheTopLeftCutToTheCanvas) {
  Canvas canvas = make_canvas(3, 2, kRgb16);
  // Wider and shorter than the canvas: two columns must be cut and row 1 left alone. Copying the
  // picture's full 10-byte row into a 6-byte one would spill into pixel (0, 1).
  Canvas picture = make_canvas(5, 1, kRgb16);
  fill_rectangle(picture, 0, 0, 5, 1, Rgba{255, 255, 255, 255});
  copy_to_top_left(canvas, picture);
  EXPECT_EQ(load_pixel(canvas, 2, 0), 0xFFFFu);
  EXPECT_EQ(load_pixel(canvas, 0, 1), 0u);
}

}  // namespace
