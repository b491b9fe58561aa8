/*
 * Checks the parser against a table of good and bad texts, then the mapping of raw positions with
 * calibrations built directly as structs. The mapping tests cover straight, swapped and mirrored
 * axes, rounding toward zero and very large factors. Where no made size is given the scaling is
 * left out, so the expected pixels follow from the linear map alone.
 */
#include "recovery_menu/calibration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Pointercal, ParsesWhatTsCalibrateWrites) {
  // The expected calibration matters only for good texts; seven numbers must leave both made sizes
  // at 0.
  const struct {
    const char *what;
    std::string text;
    bool good;
    Calibration calibration;
  } cases[] = {
      {"seven numbers", "1 2 3 4 5 6 7", true, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
      {"with the screen it was made on, as ts_calibrate writes it",
       "5765 -17 -1233216 30 -5236 20127876 65536 800 480\n",
       true,
       {5765, -17, -1233216, 30, -5236, 20127876, 65536, 800, 480}},
      {"any white space", "\t1\n2  3 4 5 6 -7\r\n", true, {1, 2, 3, 4, 5, 6, -7, 0, 0}},
      {"signs and the ends of 32 bits",
       "+1 -2147483648 2147483647 0 0 0 1",
       true,
       {1, -2147483648LL, 2147483647, 0, 0, 0, 1, 0, 0}},
      {"empty", "", false, {}},
      {"six numbers", "1 2 3 4 5 6\n", false, {}},
      {"eight numbers: a width without a height", "1 2 3 4 5 6 7 800", false, {}},
      {"ten numbers", "1 2 3 4 5 6 7 800 480 1", false, {}},
      {"a word", "1 2 3 4 5 6 seven", false, {}},
      {"a number run into a word", "1 2 3 4 5 6 7x", false, {}},
      {"a decimal point", "1 2 3 4 5 6 7.0", false, {}},
      {"a lone sign", "1 2 3 4 5 6 -", false, {}},
      {"beyond 32 bits", "1 2 3 4 5 6 2147483648", false, {}},
      {"far beyond 64 bits", "1 2 3 4 5 6 99999999999999999999999", false, {}},
      {"a divisor of 0", "1 2 3 4 5 6 0", false, {}},
      {"a screen without width", "1 2 3 4 5 6 7 0 480", false, {}},
      {"a screen of negative height", "1 2 3 4 5 6 7 800 -480", false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Calibration> found = parse_pointercal(c.text);
    // Ends the whole test at the first case that is wrongly accepted or refused, so later cases
    // are not reached; the trace names the case.
    ASSERT_EQ(found.has_value(), c.good);
    if (!found) continue;
    const Calibration &f = *found, &e = c.calibration;
    EXPECT_EQ(f.xx, e.xx);
    EXPECT_EQ(f.xy, e.xy);
    EXPECT_EQ(f.x0, e.x0);
    EXPECT_EQ(f.yx, e.yx);
    EXPECT_EQ(f.yy, e.yy);
    EXPECT_EQ(f.y0, e.y0);
    EXPECT_EQ(f.divisor, e.divisor);
    EXPECT_EQ(f.made_width, e.made_width);
    EXPECT_EQ(f.made_height, e.made_height);
  }
}

// A panel reporting 200 .. 3900 on both axes, calibrated on a screen of
// 1024 x 768 and used on one of 800 x 480.
constexpr int kLow = 200;
// The span of 3900 - 200 = 3700 serves as the divisor below, so a raw value at one end of the
// range maps to pixel 0 and at the other to the last pixel.
constexpr int kHigh = 3900;

TEST(Calibrate, MapsRawPositionsOntoTheScreen) {
  // The initialisers follow the order xx, xy, x0, yx, yy, y0, divisor. Raw x 3900 gives 1023 ·
  // 3700 / 3700 = 1023, which scales to 1023 · 800 / 1024 = 799.
  const Calibration straight{1023, 0, -1023 * kLow, 0, 767, -767 * kLow, kHigh - kLow, 1024, 768};
  // Each axis takes its factor from the other raw coordinate, while the offsets stay as they were.
  const Calibration swapped{0, 1023, -1023 * kLow, 767, 0, -767 * kLow, kHigh - kLow, 1024, 768};
  // The negative factor runs the axis backwards from an offset at the high end: raw x 200 gives
  // 1023 · (3900 - 200) / 3700 = 1023.
  const Calibration mirrored{-1023, 0, 1023 * kHigh, 0, 767, -767 * kLow, kHigh - kLow, 0, 0};
  const struct {
    const char *what;
    // A reference, so the calibrations above must outlive the table.
    const Calibration &calibration;
    int width, height, raw_x, raw_y, x, y;
  } cases[] = {
      {"top left", straight, 800, 480, kLow, kLow, 0, 0},
      {"top right", straight, 800, 480, kHigh, kLow, 799, 0},
      {"bottom left", straight, 800, 480, kLow, kHigh, 0, 479},
      {"bottom right", straight, 800, 480, kHigh, kHigh, 799, 479},
      {"middle", straight, 800, 480, 2050, 2050, 399, 239},
      {"on the screen it was made on", straight, 1024, 768, 2050, 2050, 511, 383},
      {"beyond the panel's range, held to the screen", straight, 800, 480, 0, 4095, 0, 479},
      {"swapped: x follows raw y", swapped, 800, 480, kLow, kHigh, 799, 0},
      {"swapped: y follows raw x", swapped, 800, 480, kHigh, kLow, 0, 479},
      // Without the screen it was made on, its numbers are this screen's pixels.
      {"mirrored: raw x at its low end is the right edge", mirrored, 1024, 768, kLow, kLow, 1023,
       0},
      {"mirrored: raw x at its high end is the left edge", mirrored, 1024, 768, kHigh, kHigh, 0,
       767},
  };
  for (const auto &c : cases) {
    // For the raw position 0, 4095 the map gives -55 and 807, scaled to -42 and 504, which are
    // then held at 0 and 479.
    const ScreenPoint point = calibrate(c.calibration, c.raw_x, c.raw_y, c.width, c.height);
    EXPECT_EQ(point.x, c.x) << c.what;
    EXPECT_EQ(point.y, c.y) << c.what;
  }
}

TEST(Calibrate, DividesAsTslibDoesTowardZero) {
  // (1 + 3·raw) / 4 for raw -1 is -2 / 4: 0, not -1 (which would be held at 0
  // all the same); for raw 1 it is 4 / 4 = 1, for raw 2 it is 7 / 4 = 1.
  const Calibration c{3, 0, 1, 0, -3, 0, 4, 0, 0};
  EXPECT_EQ(calibrate(c, 1, 0, 800, 480).x, 1);
  EXPECT_EQ(calibrate(c, 2, 0, 800, 480).x, 1);
  EXPECT_EQ(calibrate(c, 0, -5, 800, 480).y, 3);  // 15 / 4
  EXPECT_EQ(calibrate(c, 0, 5, 800, 480).y, 0);   // -15 / 4 = -3, held at 0
}

TEST(Calibrate, SumsBeyondSixtyFourBitsAreHeldAtTheEnds) {
  const Calibration huge{2147483647, 2147483647, 2147483647, -2147483647, -2147483647, -2147483647,
                         1,          0,          0};
  // The factors for x are all positive and those for y all negative, so the two results end at
  // opposite sides of the screen.
  const ScreenPoint high = calibrate(huge, 2147483647, 2147483647, 800, 480);
  EXPECT_EQ(high.x, 799);
  EXPECT_EQ(high.y, 0);
  const Calibration negative_divisor{2147483647, 2147483647, 0, 0, 0, 0, -1, 800, 480};
  // Both products are near -2^62 and their sum still fits. Dividing by -1 makes it positive, and
  // the scaling by 800 then overflows and is held at the upper end, which lands on the last pixel.
  EXPECT_EQ(calibrate(negative_divisor, -2147483647 - 1, -2147483647 - 1, 800, 480).x, 799);
}

}  // namespace
