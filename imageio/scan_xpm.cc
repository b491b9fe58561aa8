// The scan of an XPM file, C source whose first string gives the image's
// size: its loader decodes nothing until it has all of the file and reads the
// size only as it decodes, so the scan reads it first and counts the file's
// bytes, each colour and pixel of which must stand in it, so that what the
// decoder takes stays bounded by the file's size.
#include "base/image_bound.h"
#include "imageio/image_scan_state.h"

namespace {

// The XPM decoder finds the word "XPM" (the file's first bytes hold it),
// then '{', then the first string, skipping C comments on the way; that
// string holds the width, height, number of colours and characters a pixel.
void end_xpm_header(ImageScanState &s) {
  long long n[4];
  if (!read_numbers(s.text, 4, n) || n[0] <= 0 || n[1] <= 0 || n[2] <= 0 || n[3] <= 0 ||
      n[3] >= 32 || std::uint64_t(n[0]) * std::uint64_t(n[1]) > kMaxImagePixels) {
    s.broken = true;
    return;
  }
  s.frame_width = guint32(n[0]);
  s.frame_height = guint32(n[1]);
  // Each colour is a string of its own, and each row a string of a pixel's
  // characters for every pixel.
  s.text_needed = s.text_bytes + 2 * std::uint64_t(n[2]) +
                  std::uint64_t(n[1]) * (std::uint64_t(n[0]) * std::uint64_t(n[3]) + 2);
  s.colours = std::uint64_t(n[2]);
  s.pixel_chars = int(n[3]);
  s.have_frame = true;
}

}  // namespace

void scan_xpm(ImageScanState &s, const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i < size && !s.broken && !s.have_frame; i++) {
    const char c = char(data[i]);
    s.text_bytes++;
    if (s.text_bytes <= 9) continue;  // "/* XPM */"
    if (s.in_comment) {
      if (s.last_char == '*' && c == '/') s.in_comment = false;
      s.last_char = c == '/' ? 0 : c;  // "*/*" does not close twice
      continue;
    }
    if (s.in_string) {
      if (c == '"')
        end_xpm_header(s);
      else if (s.text.size() < kMostKeptText)
        s.text += c;
      continue;
    }
    // A '/' starts a comment when a '*' follows; the byte after it is taken
    // either way, as the decoder takes it.
    if (s.last_char == '/') {
      s.last_char = 0;
      if (c == '*') s.in_comment = true;
      continue;
    }
    s.last_char = c;
    if (c == '{') s.seen_brace = true;
    if (c == '"' && s.seen_brace) s.in_string = true;
  }
}
