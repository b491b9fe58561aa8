// The scan of a PNM header (PBM, PGM, PPM) up to the image's size: its
// loader, refused at the size, doesn't say why, so the size is bounded
// before it sees any of the file.
#include "imageio/image_scan_state.h"

#include <glib.h>

#include <algorithm>
#include <string>

// A PNM header: "P" and a digit, then the width and the height in decimal
// digits, each after white space and comments from '#' to the line's end.
void scan_pnm(ImageScanState &s, const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i < size && !s.broken && !s.have_frame; i++) {
    const char c = char(data[i]);
    if (++s.text_bytes <= 2) continue;
    if (s.in_comment) {
      s.in_comment = c != '\n' && c != '\r';
      continue;
    }
    if (g_ascii_isdigit(c)) {
      if (s.text.size() >= 10) s.broken = true;  // beyond what the decoder reads
      s.text += c;
      continue;
    }
    if (!s.text.empty()) {
      const std::uint64_t value = std::stoull(s.text);
      s.text.clear();
      if (s.frame_width == 0) {
        s.frame_width = guint32(std::min<std::uint64_t>(value, G_MAXUINT32));
      } else {
        s.frame_height = guint32(std::min<std::uint64_t>(value, G_MAXUINT32));
        s.have_frame = true;
        continue;
      }
    }
    if (c == '#')
      s.in_comment = true;
    else if (!g_ascii_isspace(c))
      s.broken = true;  // the decoder's to refuse, with its own words
  }
}
