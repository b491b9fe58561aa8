#include "recovery_menu/menu_file.h"

#include "base/unique_fd.h"
#include "recovery_menu/buttons.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kShortestLine = 5;

// A number as strtol reads it with base 0 (decimal, 0x hex, 0 octal, signed).
// Where none stands the value is 0 and the position stays. Out-of-range
// values are held where the button's far edges still fit an int.
int read_coordinate(const char *&pos) {
  char *end = nullptr;
  const long value = std::strtol(pos, &end, 0);
  pos = end;
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX - kButtonWidth));
}

// Separators are skipped by position alone, but never past the end of the text.
void skip_separator(const char *&pos) {
  if (*pos != '\0') ++pos;
}

}  // namespace

std::optional<MenuLine> parse_menu_line(const std::string &line) {
  if (line.size() < kShortestLine) return std::nullopt;

  MenuLine entry;
  const char *pos = line.c_str();
  entry.x = read_coordinate(pos);
  skip_separator(pos);
  entry.y = read_coordinate(pos);
  skip_separator(pos);

  const std::size_t label_length = std::strcspn(pos, "|\n");
  entry.label.assign(pos, label_length);
  if (pos[label_length] == '|') entry.command = pos + label_length + 1;
  return entry;
}

MenuFile open_menu_file(const char *path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  MenuFile file(fdopen(fd.get(), "r"));
  if (file) fd.release();  // the stream closes it
  return file;
}

void read_menu_lines(std::FILE *file, const MenuFileLimits &limits,
                     const std::function<void(const std::string &)> &take_line) {
  std::vector<char> chunk(std::size_t{64} << 10);
  std::string line;
  bool too_long = false;  // the current line is skipped to its newline
  std::size_t total = 0;
  for (;;) {
    const std::size_t room = limits.file_bytes - total;
    // At the limit, a line still open is whole only if the file ends there.
    if (room == 0 && std::fgetc(file) != EOF) return;
    const std::size_t got =
        room == 0 ? 0 : std::fread(chunk.data(), 1, std::min(chunk.size(), room), file);
    if (got == 0) break;
    total += got;
    for (const char *pos = chunk.data(), *end = chunk.data() + got; pos < end;) {
      const char *newline =
          static_cast<const char *>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
      const char *stop = newline ? newline + 1 : end;
      if (!too_long && line.size() + static_cast<std::size_t>(stop - pos) > limits.line_bytes) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) line.append(pos, stop);
      if (newline) {
        if (!too_long) take_line(line);
        line.clear();
        too_long = false;
      }
      pos = stop;
    }
  }
  if (!std::ferror(file) && !too_long && !line.empty()) take_line(line);
}
