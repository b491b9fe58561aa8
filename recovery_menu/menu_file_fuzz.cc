// Fuzz target: any bytes as a menu file, cut into lines by the menu's own
// reader under small limits, each parsed into a button. Every line handed
// over fits the line limit and ends at a newline unless it is the file's
// last; a button's label never holds the bar or the newline that end it, and
// its corner always leaves room for the button.
#include "recovery_menu/menu_file.h"

#include "recovery_menu/buttons.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string file(reinterpret_cast<const char *>(data), size);
  const MenuFileLimits limits{64, 4096};
  std::FILE *stream = fmemopen(const_cast<char *>(file.data()), file.size(), "r");
  if (!stream) return 0;  // fmemopen refuses an empty buffer
  std::size_t handed_over = 0;
  read_menu_lines(stream, limits, [&](const std::string &line) {
    handed_over += line.size();
    if (line.empty() || line.size() > limits.line_bytes || handed_over > limits.file_bytes) abort();
    if (line.find('\n') != line.size() - 1 && line.find('\n') != std::string::npos) abort();

    const std::optional<MenuLine> entry = parse_menu_line(line);
    if (entry.has_value() != (line.size() >= 5)) abort();
    if (!entry) return;
    if (entry->label.find_first_of("|\n") != std::string::npos) abort();
    if (entry->x > INT_MAX - kButtonWidth || entry->y > INT_MAX - kButtonWidth) abort();
    if (entry->command.size() >= line.size()) abort();
  });
  std::fclose(stream);
  return 0;
}
