// Text with FreeType the way DirectFB's FreeType font provider draws it, so
// that one font file gives the same pixels in both backends: the character
// size set from the height in pixels (26.6 fixed point, no resolution),
// glyphs loaded with FreeType's default flags and rendered in 256 levels of
// coverage, advances and kerning cut down to whole pixels.
#pragma once

#include "recovery_menu/native/canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct Glyph {
  unsigned index = 0;  // FreeType's glyph index
  int advance = 0;     // whole pixels
  int left = 0;        // from the pen to the bitmap's left column
  int top = 0;         // from the baseline up to the bitmap's top row
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // width x height bytes
};

struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct Font {
  std::unique_ptr<FT_FaceRec_, FaceCloser> face;
  bool kerning = false;
  std::unordered_map<char32_t, Glyph> glyphs;
};

// The characters of UTF-8 text. A byte that starts no well-formed character
// stands for itself (as in Latin-1), so that any bytes draw something.
std::u32string decode_utf8(const char *text, std::size_t length);

// The font file at a height in pixels; false with the reason when FreeType
// can't open it.
bool open_font_file(FT_Library library, const char *path, int height, Font &font, std::string &why);

// The width that drawing the text would advance the pen by.
int text_width(Font &font, const std::u32string &text);

// The text from its left end at x, its baseline at y, in the colour.
void draw_text(Canvas &canvas, Font &font, const std::u32string &text, int x, int y, Rgba colour);

// The left end of a text of the given width centred on x, as DirectFB
// places it.
inline int centred_left(int x, int width) { return x - width / 2; }
