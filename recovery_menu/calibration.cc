#include "recovery_menu/calibration.h"

#include "recovery_menu/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The integers that the text starts with, up to `most`, separated by white
// space; the first word that is no integer ends them. False for a number
// beyond 32 bits.
bool read_integers(const std::string &text, std::size_t most, std::vector<std::int64_t> &numbers) {
  std::size_t at = 0;
  while (numbers.size() < most) {
    while (at < text.size() && is_space(text[at])) at++;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (negative || text[at] == '+')) at++;
    const std::size_t digits = at;
    std::int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      if (value > std::int64_t{INT_MAX} + 1) return false;
      at++;
    }
    // A word that is no integer ends the numbers.
    if (at == digits || (at < text.size() && !is_space(text[at]))) return true;
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    numbers.push_back(value);
  }
  return true;
}

CalibrationReading not_one(std::string problem) { return {std::nullopt, std::move(problem)}; }

// A pointercal file is a line of numbers; what lies beyond this is never read.
constexpr std::size_t kPointercalBytes = 4096;

constexpr std::int64_t kHeldMax = INT64_MAX;
constexpr std::int64_t kHeldMin = INT64_MIN;

std::int64_t product(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (!__builtin_mul_overflow(a, b, &result)) return result;
  // A product that overflows has no factor of 0, so the two signs alone tell which end it passed.
  return (a < 0) == (b < 0) ? kHeldMax : kHeldMin;
}

std::int64_t sum(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (!__builtin_add_overflow(a, b, &result)) return result;
  // Only two numbers of the same sign can overflow when added, so the sign of one is enough.
  return a > 0 ? kHeldMax : kHeldMin;
}

// size - 1 - value: the coordinate counted from the far edge.
std::int64_t from_far_edge(std::int64_t value, int size) {
  std::int64_t result = 0;
  if (!__builtin_sub_overflow(std::int64_t{size} - 1, value, &result)) return result;
  return value < 0 ? kHeldMax : kHeldMin;
}

int on_screen(std::int64_t value, int size) {
  if (value < 0) return 0;
  if (value >= size) return size - 1;
  return static_cast<int>(value);
}

// One coordinate of the linear map.
std::int64_t linear(std::int64_t offset, std::int64_t by_x, std::int64_t by_y, std::int64_t divisor,
                    int raw_x, int raw_y) {
  const std::int64_t value = sum(sum(offset, product(by_x, raw_x)), product(by_y, raw_y));
  // INT64_MIN / -1 is the one quotient that does not fit.
  return value == kHeldMin && divisor == -1 ? kHeldMax : value / divisor;
}

// From the screen a calibration was made on to this one, when it names one.
std::int64_t scaled(std::int64_t value, int made_size, int size) {
  return made_size > 0 ? product(value, size) / made_size : value;
}

}  // namespace

CalibrationReading parse_pointercal(const std::string &text) {
  std::vector<std::int64_t> n;
  if (!read_integers(text, 10, n)) return not_one("a number beyond 32 bits");
  if (n.size() < 7) return not_one("fewer than seven integers");
  if (n[6] == 0) return not_one("a divisor of 0");
  Calibration calibration{n[0], n[1], n[2], n[3], n[4], n[5], n[6]};
  if (n.size() >= 9) {
    if (n[7] <= 0 || n[8] <= 0) return not_one("a screen size of 0 or below");
    calibration.made_width = static_cast<int>(n[7]);
    calibration.made_height = static_cast<int>(n[8]);
  }
  if (n.size() == 10) {
    if (n[9] < 0 || n[9] > 3) return not_one("a rotation other than 0, 1, 2 or 3");
    calibration.rotation = static_cast<int>(n[9]);
  }
  return {calibration, ""};
}

CalibrationReading read_calibration_file(const std::string &path) {
  errno = 0;
  const StdioFile file = open_regular_file(path.c_str());
  if (!file) return not_one(errno ? std::strerror(errno) : "not a regular file");
  std::string text(kPointercalBytes + 1, '\0');
  text.resize(std::fread(&text[0], 1, text.size(), file.get()));
  if (std::ferror(file.get())) return not_one(std::strerror(errno));
  if (text.size() > kPointercalBytes) {
    // Only so much is read: a word that runs past it is not taken as a number.
    text.resize(kPointercalBytes);
    while (!text.empty() && !is_space(text.back())) text.pop_back();
  }
  return parse_pointercal(text);
}

std::optional<Calibration> read_touch_calibration(const std::string &program,
                                                  const std::string &path) {
  if (path.empty()) return std::nullopt;
  const CalibrationReading reading = read_calibration_file(path);
  if (!reading.calibration) {
    std::fprintf(stderr, "%s: ignoring calibration file %s: %s\n", program.c_str(), path.c_str(),
                 reading.problem.c_str());
  }
  return reading.calibration;
}

ScreenPoint calibrate(const Calibration &c, int raw_x, int raw_y, int screen_width,
                      int screen_height) {
  const std::int64_t x = linear(c.x0, c.xx, c.xy, c.divisor, raw_x, raw_y);
  const std::int64_t y = linear(c.y0, c.yx, c.yy, c.divisor, raw_x, raw_y);
  std::int64_t turned_x = x;
  std::int64_t turned_y = y;
  // A quarter turn swaps the sides of the screen it was made on.
  int across = c.made_width;
  int down = c.made_height;
  switch (c.rotation) {
    case 1:
      turned_x = y;
      turned_y = from_far_edge(x, c.made_width);
      std::swap(across, down);
      break;
    case 2:
      turned_x = from_far_edge(x, c.made_width);
      turned_y = from_far_edge(y, c.made_height);
      break;
    case 3:
      turned_x = from_far_edge(y, c.made_height);
      turned_y = x;
      std::swap(across, down);
      break;
    default:
      break;
  }
  return ScreenPoint{on_screen(scaled(turned_x, across, screen_width), screen_width),
                     on_screen(scaled(turned_y, down, screen_height), screen_height)};
}
