/*
 * Decodes text into characters, turns each character into a coverage bitmap through FreeType, and
 * blends the bitmaps into a canvas. Measuring and drawing share one layout walk, so a measured
 * width matches what drawing advances by. Glyphs are rendered on first use and kept in the font,
 * which is why even measuring needs a font it can change. A font must be opened before either is
 * called.
 */
#include "recovery_menu/native/font.h"

#include FT_ERRORS_H

namespace {

// A well-formed UTF-8 character at `at`: its value and length, or length 0.
std::size_t utf8_character(const unsigned char *at, std::size_t left, char32_t &value) {
  const unsigned char lead = at[0];
  std::size_t length = 0;
  char32_t min = 0;
  // Leads 0xC0 and 0xC1 are left out, as they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a text cut inside a
  // character.
  if (length > left) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at[i] & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (at[i] & 0x3F);
  }
  // Refuses overlong forms, values beyond Unicode and the surrogates, which the bit patterns alone
  // let through.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// The returned reference stays valid while more glyphs are added, because an unordered_map does
// not move its elements when it grows.
const Glyph &glyph_of(Font &font, char32_t character) {
  const auto found = font.glyphs.find(character);
  if (found != font.glyphs.end()) return found->second;
  Glyph glyph;
  FT_Face face = font.face.get();
  glyph.index = FT_Get_Char_Index(face, character);
  if (FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.coverage.resize(std::size_t(glyph.width) * glyph.height);
    for (int row = 0; row < glyph.height; ++row) {
      const unsigned char *line = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
      for (int column = 0; column < glyph.width; ++column) {
        // A bitmap of one bit a pixel (a font's own bitmaps) counts fully on.
        glyph.coverage[std::size_t(row) * glyph.width + column] =
            bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                ? ((line[column / 8] >> (7 - column % 8)) & 1 ? 255 : 0)
                : line[column];
      }
    }
  }
  // A glyph that failed to load is stored too, with no advance and no coverage, so it is not tried
  // again for each use.
  return font.glyphs.emplace(character, std::move(glyph)).first->second;
}

int kerning_between(Font &font, unsigned previous, unsigned current) {
  // Index 0 stands both for the start of the text and for a character the font lacks; neither is
  // kerned.
  if (!font.kerning || previous == 0) return 0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(font.face.get(), previous, current, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  // The shift rounds down, not towards zero: -20 sixty-fourths become -1 pixel.
  return static_cast<int>(delta.x >> 6);
}

// Walks the text as DirectFB lays it out: each glyph's pen position.
template <typename Visit>
int lay_out(Font &font, const std::u32string &text, Visit visit) {
  int pen = 0;
  unsigned previous = 0;
  for (const char32_t character : text) {
    const Glyph &glyph = glyph_of(font, character);
    // Kerning moves the pen before the visit, so it shifts this glyph and not just the next one.
    pen += kerning_between(font, previous, glyph.index);
    visit(glyph, pen);
    pen += glyph.advance;
    previous = glyph.index;
  }
  return pen;
}

}  // namespace

std::u32string decode_utf8(const char *text, std::size_t length) {
  std::u32string characters;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  for (std::size_t at = 0; at < length;) {
    char32_t value = 0;
    // Size 0 covers both ASCII and malformed bytes: either way one byte is taken as its own value,
    // so the loop moves on each time.
    const std::size_t size = bytes[at] < 0x80 ? 0 : utf8_character(bytes + at, length - at, value);
    if (size == 0) {
      characters.push_back(bytes[at]);
      ++at;
    } else {
      characters.push_back(value);
      at += size;
    }
  }
  return characters;
}

bool open_font_file(FT_Library library, const char *path, int height, Font &font,
                    std::string &why) {
  FT_Face face = nullptr;
  FT_Error error = FT_New_Face(library, path, 0, &face);
  if (error == 0) {
    // Owned at once, so that the face is closed even if setting the size fails below.
    font.face.reset(face);
    // In 26.6 fixed point a height of 26 is 1664. With both resolutions 0 FreeType assumes 72 dpi,
    // where a point is a pixel.
    error = FT_Set_Char_Size(face, 0, FT_F26Dot6(height) << 6, 0, 0);
  }
  if (error != 0) {
    // FreeType may be built without its error texts and then returns null here.
    const char *text = FT_Error_String(error);
    why = text ? text : "FreeType error " + std::to_string(error);
    return false;
  }
  font.kerning = FT_HAS_KERNING(face);
  return true;
}

int text_width(Font &font, const std::u32string &text) {
  return lay_out(font, text, [](const Glyph &, int) {});
}

void draw_text(Canvas &canvas, Font &font, const std::u32string &text, int x, int y, Rgba colour) {
  lay_out(font, text, [&](const Glyph &glyph, int pen) {
    // A space has an advance but no pixels.
    if (glyph.coverage.empty()) return;
    // The top is subtracted because it counts upwards from the baseline while canvas rows count
    // downwards.
    blend_coverage(canvas, x + pen + glyph.left, y - glyph.top, glyph.coverage.data(), glyph.width,
                   glyph.height, glyph.width, colour);
  });
}
