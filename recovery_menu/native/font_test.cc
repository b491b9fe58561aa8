/*
 * Checks decoding and centring with fixed values, and widths and drawing with a real font file.
 * The tests on the fixture open that font first and are skipped, with the reason, where it can't
 * be opened. Widths are compared with kerning asked of FreeType directly, and drawing is judged by
 * the pixels left on a small canvas.
 */
#include "recovery_menu/native/font.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct FreeType {
  FT_Library library = nullptr;
  FreeType() { FT_Init_FreeType(&library); }
  ~FreeType() { FT_Done_FreeType(library); }
};

TEST(NativeFont, DecodesUtf8AndTakesStrayBytesAsThemselves) {
  // After the bar come a stray 0xFF, a lead byte without its follower, an encoded surrogate and an
  // overlong slash, which must all come back byte by byte.
  const std::string text = "R\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80|\xFF\xC3(\xED\xA0\x80\xC0\xAF";
  const std::u32string expected = {'R',  0xE9, ' ',  0x20AC, 0x1F600, '|',  0xFF,
                                   0xC3, '(',  0xED, 0xA0,   0x80,    0xC0, 0xAF};
  EXPECT_EQ(decode_utf8(text.data(), text.size()), expected);
  // A character cut at the end of the text.
  EXPECT_EQ(decode_utf8("\xE2\x82", 2), (std::u32string{0xE2, 0x82}));
}

TEST(NativeFont, CentresAsDirectFBDoes) {
  // Half of an odd width is cut down: 153 / 2 is 76, so the text starts at 324.
  EXPECT_EQ(centred_left(400, 153), 324);
  EXPECT_EQ(centred_left(400, 154), 323);
  EXPECT_EQ(centred_left(0, 0), 0);
}

class NativeFontFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!open_font_file(freetype.library, RECOVERY_MENU_TEST_FONT, 26, font, why))
      GTEST_SKIP() << RECOVERY_MENU_TEST_FONT << ": " << why;
  }
  // Declared before the font so that it is destroyed after it; the face must be closed while the
  // library still exists.
  FreeType freetype;
  Font font;
};

TEST_F(NativeFontFile, WidthIsTheSumOfWholePixelAdvancesAndKerningRoundedDown) {
  FT_Face face = font.face.get();
  int kerned_pairs = 0;
  for (char32_t a = 'A'; a <= 'z'; ++a) {
    for (char32_t b = 'A'; b <= 'z'; ++b) {
      FT_Vector kerning{0, 0};
      FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b),
                     FT_KERNING_DEFAULT, &kerning);
      // Pairs without kerning are passed over, which leaves the count to show whether the font
      // kerns any of these pairs.
      if (kerning.x == 0) continue;
      ++kerned_pairs;
      // Whole pixels, rounded down: a kerning of -0.3 pixels takes one.
      const int whole = static_cast<int>(kerning.x >> 6);
      ASSERT_EQ(text_width(font, {a, b}), text_width(font, {a}) + text_width(font, {b}) + whole)
          << char(a) << char(b);
    }
  }
  // The flag read at opening must agree with what the pairs showed.
  EXPECT_EQ(kerned_pairs > 0, font.kerning);
  EXPECT_EQ(text_width(font, U""), 0);
}

TEST_F(NativeFontFile, GlyphsBlendIntoTheCanvasOnTheirBaseline) {
  Canvas canvas = make_canvas(200, 60, kRgb32);
  const Rgba colour{244, 247, 251, 255};
  draw_text(canvas, font, U"H", 10, 40, colour);
  // Each bound starts beyond the opposite edge, so the first drawn pixel replaces it.
  int top = canvas.height, bottom = -1, left = canvas.width, full = 0;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      const std::uint32_t pixel = load_pixel(canvas, x, y);
      // A zero pixel counts as not drawn.
      if (pixel == 0) continue;
      top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x);
      if (pixel == pack_pixel(kRgb32, colour)) ++full;
    }
  }
  // An H stands on the baseline (its last row just above y 40), starts
  // near the pen, and has pixels fully covered in the colour itself.
  EXPECT_EQ(bottom, 39);
  // The letter must rise more than 10 rows above the baseline, a loose bound that does not depend
  // on the font's exact shape.
  EXPECT_LT(top, 40 - 10);
  EXPECT_GE(left, 10);
  EXPECT_LE(left, 14);
  EXPECT_GT(full, 20);
}

}  // namespace
