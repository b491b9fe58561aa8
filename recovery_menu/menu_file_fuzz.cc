// Fuzz target: any bytes as a menu file, cut into lines as the menu reads
// them, each parsed into a button. A button's label never holds the bar or
// the newline that end it, and its corner always leaves room for the button.
#include "buttons.h"
#include "menu_file.h"

#include <climits>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string file(reinterpret_cast<const char *>(data), size);
  for (std::size_t start = 0; start < file.size();) {
    const std::size_t newline = file.find('\n', start);
    const std::size_t end = newline == std::string::npos ? file.size() : newline + 1;
    const std::string line = file.substr(start, end - start);
    start = end;

    const std::optional<MenuLine> entry = parse_menu_line(line);
    if (entry.has_value() != (line.size() >= 5)) abort();
    if (!entry) continue;
    if (entry->label.find_first_of("|\n") != std::string::npos) abort();
    if (entry->x > INT_MAX - button_width || entry->y > INT_MAX - button_width) abort();
    if (entry->command.size() >= line.size()) abort();
  }
  return 0;
}
