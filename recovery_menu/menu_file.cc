#include "menu_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "buttons.h"

namespace {

constexpr std::size_t shortest_line = 5;

// A number as strtol reads it with base 0 (decimal, 0x hex, 0 octal, signed).
// Where none stands the value is 0 and the position stays. Out-of-range
// values are held where the button's far edges still fit an int.
int read_coordinate(const char*& pos) {
  char* end = nullptr;
  const long value = std::strtol(pos, &end, 0);
  pos = end;
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX - button_width));
}

// Separators are skipped by position alone, but never past the end of the text.
void skip_separator(const char*& pos) {
  if (*pos != '\0') ++pos;
}

}  // namespace

std::optional<MenuLine> parse_menu_line(const std::string& line) {
  if (line.size() < shortest_line) return std::nullopt;

  MenuLine entry;
  const char* pos = line.c_str();
  entry.x = read_coordinate(pos);
  skip_separator(pos);
  entry.y = read_coordinate(pos);
  skip_separator(pos);

  const std::size_t label_length = std::strcspn(pos, "|\n");
  entry.label.assign(pos, label_length);
  if (pos[label_length] == '|') entry.command = pos + label_length + 1;
  return entry;
}
