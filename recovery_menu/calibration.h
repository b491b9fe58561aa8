// Touch calibration in tslib's pointercal format, as Debian's ts_calibrate
// (package libts-bin) writes it: the device's raw position turned into
// screen pixels by one linear map, which covers offsets, swapped and
// mirrored axes and rotation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The file holds seven integers, then optionally the width and height of the
// screen it was made on, separated by white space:
//   xx xy x0 yx yy y0 s [width height]
// screen x = (x0 + xx·raw x + xy·raw y) / s
// screen y = (y0 + yx·raw x + yy·raw y) / s
// each then scaled by this screen's size over the one it was made on, when
// the file names one.
struct Calibration {
  std::int64_t xx, xy, x0, yx, yy, y0, divisor;
  int made_width = 0;  // 0 when the file names no screen
  int made_height = 0;
};

// The calibration in a pointercal file's text, or nothing when it is not
// one: fewer or more numbers, a number that is not an integer of 32 bits, a
// divisor of 0, or a screen size that is not positive.
std::optional<Calibration> parse_pointercal(const std::string &text);

struct ScreenPoint {
  int x, y;
};

// Where a raw position lands on a screen of the given size, held within it.
// The arithmetic is on integers and truncates toward zero as tslib's does;
// sums beyond 64 bits are held at the ends of the range.
ScreenPoint calibrate(const Calibration &calibration, int raw_x, int raw_y, int screen_width,
                      int screen_height);
