// The scans of the headers that their loaders don't bound as the others do:
// XPM and XBM, C source whose first lines give the image's size, whose
// loaders decode nothing until they have all of the file and read its size
// only as they decode (so the scan reads it first, and counts the file's
// bytes: each colour and pixel must stand in it, so that what the decoder
// takes stays bounded by the file's size); and TGA and PNM, whose loaders,
// refused at their size, don't say why (so the size is known before them).
#include "base/image_bound.h"
#include "imageio/image_scan_state.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The most characters of a line or string that the scan keeps to read.
constexpr std::size_t kMostKept = 255;

// The numbers at the start of `text`, as sscanf's %d reads them, up to
// `count`; false when fewer stand there or one is beyond an int.
bool read_numbers(const std::string &text, int count, long long *numbers) {
  const char *at = text.c_str();
  for (int n = 0; n < count; n++) {
    char *end = nullptr;
    errno = 0;
    const long long value = strtoll(at, &end, 10);
    if (end == at || errno != 0 || value > INT_MAX || value < INT_MIN) return false;
    numbers[n] = value;
    at = end;
  }
  return true;
}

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
      else if (s.text.size() < kMostKept)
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

void scan_xbm(ImageScanState &s, const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i < size && !s.broken && !s.have_frame; i++) {
    s.text_bytes++;
    if (data[i] != '\n') {
      // The decoder refuses a line that fills its buffer.
      if (s.text.size() >= kMostKept) s.broken = true;
      s.text += char(data[i]);
      continue;
    }
    end_xbm_line(s);
    s.text.clear();
  }
}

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

}  // namespace

void scan_header_first(ImageScanState &s, bool pnm, const guint8 *data, std::size_t size,
                       std::string *decoder) {
  const bool known_before = s.have_frame;
  if (pnm) {
    scan_pnm(s, data, size);
  } else {
    for (std::size_t i = 0; i < size && s.header_size < 18; i++)
      s.header[s.header_size++] = data[i];
    if (s.header_size == 18) {
      s.frame_width = le16(s.header + 12);
      s.frame_height = le16(s.header + 14);
      s.have_frame = true;
    }
  }
  if (decoder == nullptr) return;
  // The header is held until its size has passed, then handed on with all
  // that follows it.
  s.held.append(reinterpret_cast<const char *>(data), size);
  if (s.have_frame || s.broken || known_before) {
    decoder->append(s.held);
    std::string().swap(s.held);
  }
}

void scan_text_image(ImageScanState &s, bool xpm, const guint8 *data, std::size_t size,
                     std::string *decoder) {
  const std::uint64_t before = s.text_bytes;
  if (xpm)
    scan_xpm(s, data, size);
  else
    scan_xbm(s, data, size);
  s.text_bytes = before + size;
  // All of the file is handed on at once, at its end.
  if (decoder != nullptr) s.held.append(reinterpret_cast<const char *>(data), size);
}
