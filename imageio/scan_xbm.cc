// The scan of an XBM file, C source whose first lines give the image's size:
// as for XPM (scan_xpm.cc), its loader decodes nothing until the end and
// reads the size only as it decodes, so the scan reads it first and counts
// the bytes that the bits need.
#include "base/image_bound.h"
#include "imageio/image_scan_state.h"

#include <glib.h>

namespace {

// The word of `line` after the literal `prefix` (which sscanf matches with
// any white space where it has a space), or empty.
std::string word_after(const std::string &line, const char *prefix) {
  std::size_t at = 0;
  for (const char *p = prefix; *p; p++) {
    if (*p == ' ') {
      while (at < line.size() && g_ascii_isspace(line[at])) at++;
    } else if (at < line.size() && line[at] == *p) {
      at++;
    } else {
      return {};
    }
  }
  while (at < line.size() && g_ascii_isspace(line[at])) at++;
  std::size_t end = at;
  while (end < line.size() && !g_ascii_isspace(line[end])) end++;
  return line.substr(at, end - at);
}

// The part of a name after its last '_', as the XBM decoder takes it.
std::string suffix(const std::string &name) {
  const std::size_t underscore = name.rfind('_');
  return underscore == std::string::npos ? name : name.substr(underscore + 1);
}

// One line of an XBM file before its bits, as its decoder reads them with
// fgets and sscanf: "#define NAME_width W", "#define NAME_height H", then
// the declaration of NAME_bits[], after which come the bits' values.
void end_xbm_line(ImageScanState &s) {
  const std::string &line = s.text;
  const std::string defined = word_after(line, "#define ");
  if (!defined.empty()) {
    long long value;
    const std::size_t at = line.find(defined) + defined.size();
    if (!read_numbers(line.substr(at), 1, &value)) return;
    const std::string type = suffix(defined);
    if ((type == "width" || type == "height") && value <= 0) s.broken = true;
    if (type == "width") s.frame_width = guint32(value);
    if (type == "height") s.frame_height = guint32(value);
    return;
  }
  static const struct {
    const char *prefix;
    bool shorts;
  } declarations[] = {{"static short ", true},
                      {"static const unsigned char ", false},
                      {"static unsigned char ", false},
                      {"static const char ", false},
                      {"static char ", false}};
  for (const auto &declaration : declarations) {
    const std::string name = word_after(line, declaration.prefix);
    if (name.empty()) continue;
    if (suffix(name) != "bits[]") return;
    const std::uint64_t width = s.frame_width, height = s.frame_height;
    if (width == 0 || height == 0 || width * height > kMaxImagePixels) {
      s.broken = true;
      return;
    }
    // Each value (two bytes of bits in the old form of shorts) needs a
    // digit and a delimiter at least.
    const bool padding = declaration.shorts && width % 16 != 0 && width % 16 < 9;
    const std::uint64_t bytes = ((width + 7) / 8 + (padding ? 1 : 0)) * height;
    s.text_needed = s.text_bytes + 2 * (declaration.shorts ? bytes / 2 : bytes);
    s.colours = bytes;
    s.have_frame = true;
    return;
  }
}

}  // namespace

void scan_xbm(ImageScanState &s, const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i < size && !s.broken && !s.have_frame; i++) {
    s.text_bytes++;
    if (data[i] != '\n') {
      // The decoder refuses a line that fills its buffer.
      if (s.text.size() >= kMostKeptText) s.broken = true;
      s.text += char(data[i]);
      continue;
    }
    end_xbm_line(s);
    s.text.clear();
  }
}
