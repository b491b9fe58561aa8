/*
 * Turns the text of a calibration into numbers and applies them to raw touch positions.
 * parse_pointercal takes a text as a whole or not at all, and lets no divisor of 0 through, since
 * coordinate divides by it unchecked. calibrate works out each axis on its own: results too large
 * for 64 bits are held at the ends of the range instead of wrapping, and the last step brings the
 * pixel into the screen.
 */
#include "recovery_menu/calibration.h"

#include <climits>
#include <cstddef>
#include <vector>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The white-space separated words of the text as integers of 32 bits.
bool read_integers(const std::string &text, std::vector<std::int64_t> &numbers) {
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && is_space(text[at])) at++;
    if (at == text.size()) return true;
    const bool negative = text[at] == '-';
    if (negative || text[at] == '+') at++;
    const std::size_t digits = at;
    std::int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      // Tested after each digit, so the next multiplication by 10 can't overflow. 2147483648 still
      // passes here, as it is valid after a minus sign; the range check below refuses it without
      // one.
      if (value > std::int64_t{INT_MAX} + 1) return false;
      at++;
    }
    // Refuses a sign without digits, and digits that run into another character, as in "7x".
    if (at == digits || (at < text.size() && !is_space(text[at]))) return false;
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    numbers.push_back(value);
  }
}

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

int on_screen(std::int64_t value, int size) {
  if (value < 0) return 0;
  if (value >= size) return size - 1;
  return static_cast<int>(value);
}

// One screen coordinate: the linear map, then the scaling from the screen the
// calibration was made on.
int coordinate(std::int64_t offset, std::int64_t by_x, std::int64_t by_y, std::int64_t divisor,
               int raw_x, int raw_y, int made_size, int size) {
  std::int64_t value = sum(sum(offset, product(by_x, raw_x)), product(by_y, raw_y));
  // INT64_MIN / -1 is the one quotient that does not fit.
  value = value == kHeldMin && divisor == -1 ? kHeldMax : value / divisor;
  // Multiplies before dividing to keep precision: 511 made on a width of 1024 becomes 511 · 800 /
  // 1024 = 399 on one of 800.
  if (made_size > 0) value = product(value, size) / made_size;
  return on_screen(value, size);
}

}  // namespace

std::optional<Calibration> parse_pointercal(const std::string &text) {
  std::vector<std::int64_t> n;
  if (!read_integers(text, n) || (n.size() != 7 && n.size() != 9) || n[6] == 0) return std::nullopt;
  Calibration calibration{n[0], n[1], n[2], n[3], n[4], n[5], n[6]};
  if (n.size() == 9) {
    // A size of 0 must not get through, because coordinate reads it as "no screen named" and would
    // skip the scaling.
    if (n[7] <= 0 || n[8] <= 0) return std::nullopt;
    calibration.made_width = static_cast<int>(n[7]);
    calibration.made_height = static_cast<int>(n[8]);
  }
  return calibration;
}

ScreenPoint calibrate(const Calibration &c, int raw_x, int raw_y, int screen_width,
                      int screen_height) {
  return ScreenPoint{
      coordinate(c.x0, c.xx, c.xy, c.divisor, raw_x, raw_y, c.made_width, screen_width),
      coordinate(c.y0, c.yx, c.yy, c.divisor, raw_x, raw_y, c.made_height, screen_height)};
}
