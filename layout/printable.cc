#include "layout/printable.h"

#include <glib.h>

namespace {

// A code point that moves the cursor, changes colours or starts a sequence
// on a terminal rather than showing a character.
bool is_control(gunichar c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escaped(std::string *out, const char *bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; i++) {
    const unsigned char byte = bytes[i];
    *out += "\\x";
    *out += kDigits[byte >> 4];
    *out += kDigits[byte & 0xF];
  }
}

}  // namespace

std::string printable_name(const std::string &name) {
  std::string shown;
  shown.reserve(name.size());
  const char *p = name.data();
  const char *end = p + name.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      append_escaped(&shown, p, 1);  // not UTF-8: one byte at a time
      p++;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    if (is_control(c))
      append_escaped(&shown, p, next - p);
    else
      shown.append(p, next - p);
    p = next;
  }
  return shown;
}

bool name_is_plain_text(const std::string &name) {
  if (!g_utf8_validate(name.data(), name.size(), nullptr)) return false;
  for (const char *p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p))
    if (is_control(g_utf8_get_char(p))) return false;
  return true;
}
