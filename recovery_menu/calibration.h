// Touch calibration in tslib's pointercal format, as Debian's ts_calibrate
// (package libts-bin) writes it: the device's raw position turned into
// screen pixels by one linear map, which covers offsets, swapped and
// mirrored axes and rotation, then turned as the screen was turned when the
// calibration was made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The file holds seven integers, then optionally the width and height of the
// screen it was made on, then optionally its rotation, separated by white
// space; what follows them is ignored:
//   xx xy x0 yx yy y0 s [width height [rotation]]
// x = (x0 + xx·raw x + xy·raw y) / s
// y = (y0 + yx·raw x + yy·raw y) / s
// Then, as tslib does, the rotation within width × height (0 none, 1
// clockwise: x, y = y, width - 1 - x; 2 upside down: width - 1 - x,
// height - 1 - y; 3 counter-clockwise: height - 1 - y, x), and last the
// scaling from the screen it was made on, turned so, to this one.
struct Calibration {
  std::int64_t xx, xy, x0, yx, yy, y0, divisor;
  int made_width = 0;  // 0 when the file names no screen
  int made_height = 0;
  int rotation = 0;  // 0 to 3, only with a screen
};

// A calibration, or what keeps a text or file from being one.
struct CalibrationReading {
  std::optional<Calibration> calibration;
  std::string problem;  // when there is none
};

// The calibration in a pointercal file's text: 7, 9 or 10 integers (with 8
// the eighth is ignored: a width without a height names no screen). Not one
// with fewer than seven, a number beyond 32 bits, a divisor of 0, a screen
// size of 0 or below, or a rotation other than 0 to 3.
CalibrationReading parse_pointercal(const std::string &text);

// The calibration in a file, read as the menu file is (a regular file only).
CalibrationReading read_calibration_file(const std::string &path);

// The calibration of --pointercal's file, none for an empty path. A file
// that holds none gets one warning on standard error, after the program's
// name, and the menu goes on without calibration.
std::optional<Calibration> read_touch_calibration(const std::string &program,
                                                  const std::string &path);

struct ScreenPoint {
  int x, y;
};

// Where a raw position lands on a screen of the given size, held within it.
// The arithmetic is on integers and truncates toward zero as tslib's does;
// sums beyond 64 bits are held at the ends of the range.
ScreenPoint calibrate(const Calibration &calibration, int raw_x, int raw_y, int screen_width,
                      int screen_height);
