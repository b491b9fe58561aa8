/*
 * Feeds move_pointer one axis at a time on an 800 x 480 screen and checks raw and screen
 * positions. The PointerState carries position and ranges from one move to the next, so the order
 * of moves within a test matters. Covered are scaling, the clamped fallback, relative motion and
 * calibration.
 */
#include "recovery_menu/pointer.h"

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

// The range belongs to the one axis moved, so a test must send both x and y before scaling
// applies.
AxisMotion absolute(Axis axis, int value, int min = 0, int max = 4095) {
  return AxisMotion{AxisMotion::absolute, axis, value, min, max};
}

AxisMotion relative(Axis axis, int delta) {
  return AxisMotion{AxisMotion::relative, axis, delta, 0, 0};
}

void move(PointerState &p, const AxisMotion &motion) { move_pointer(p, motion, kWidth, kHeight); }

TEST(Pointer, StartsWithRawAtCentreAndNoRanges) {
  const PointerState p = start_pointer(kWidth, kHeight);
  EXPECT_EQ(p.raw_x, 400);
  EXPECT_EQ(p.raw_y, 240);
  EXPECT_EQ(p.pointer_x, 0);
  EXPECT_EQ(p.pointer_y, 0);
}

struct TouchCase {
  const char *name;
  int raw_x;
  int raw_y;
  int pointer_x;
  int pointer_y;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TouchCase &c, std::ostream *os) { *os << c.name; }

class TouchScaling : public testing::TestWithParam<TouchCase> {};

// A touch screen reporting 0 .. 4095 on both axes.
TEST_P(TouchScaling, ScalesToScreen) {
  const TouchCase &c = GetParam();
  PointerState p = start_pointer(kWidth, kHeight);
  move(p, absolute(Axis::x, c.raw_x));
  move(p, absolute(Axis::y, c.raw_y));
  EXPECT_EQ(p.pointer_x, c.pointer_x);
  EXPECT_EQ(p.pointer_y, c.pointer_y);
  EXPECT_EQ(p.raw_x, c.raw_x);
  EXPECT_EQ(p.raw_y, c.raw_y);
}

// Scaling runs to the last pixel and drops the fraction: 799 * 2048 / 4095 = 399.6 gives 399, and
// 479 * 2048 / 4095 = 239.6 gives 239. Values outside the range end at the screen's edge, though
// raw_x and raw_y keep them.
const TouchCase kTouchCases[] = {
    {"Middle", 2048, 2048, 399, 239},  {"Origin", 0, 0, 0, 0},
    {"Maximum", 4095, 4095, 799, 479}, {"BeyondMaximum", 9000, 5000, 799, 479},
    {"NegativeRaw", -30, -1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Touch, TouchScaling, testing::ValuesIn(kTouchCases),
                         [](const testing::TestParamInfo<TouchCase> &info) {
                           return info.param.name;
                         });

TEST(Pointer, ScalingIsExactForLargeRanges) {
  PointerState p = start_pointer(kWidth, kHeight);
  // The product 799 * 2000000000 is about 1.6 million million, far beyond a 32-bit int, so the
  // scaling has to calculate in a wider type.
  move(p, absolute(Axis::x, 2000000000, 0, 2147483647));
  move(p, absolute(Axis::y, 2147483647, 0, 2147483647));
  EXPECT_EQ(p.pointer_x, 744);  // 799 * 2000000000 / 2147483647
  EXPECT_EQ(p.pointer_y, 479);
}

TEST(Pointer, OneRangeKnownLeavesBothUnscaled) {
  PointerState p = start_pointer(kWidth, kHeight);
  move(p, absolute(Axis::x, 2048));
  EXPECT_EQ(p.pointer_x, 799);  // raw 2048 clamped to the screen
  EXPECT_EQ(p.pointer_y, 240);  // raw still at the centre
  // A raw value within the screen passes through unchanged; scaled, 300 would give 799 * 300 /
  // 4095 = 58.
  move(p, absolute(Axis::x, 300));
  EXPECT_EQ(p.pointer_x, 300);
}

TEST(Pointer, RangeWithMaximumZeroCountsAsUnknown) {
  PointerState p = start_pointer(kWidth, kHeight);
  // The maximum is the divisor in scaling, so a range ending at 0 must take the clamped fallback
  // instead.
  move(p, absolute(Axis::x, 123, -5, 0));
  move(p, absolute(Axis::y, 45, -5, 0));
  EXPECT_EQ(p.pointer_x, 123);
  EXPECT_EQ(p.pointer_y, 45);
}

TEST(Pointer, RelativeMotionMovesFromCentreAndRawIsNeverClamped) {
  PointerState p = start_pointer(kWidth, kHeight);
  move(p, relative(Axis::x, -10));
  move(p, relative(Axis::y, 5));
  EXPECT_EQ(p.pointer_x, 390);
  EXPECT_EQ(p.pointer_y, 245);

  // The overshoot is remembered: 390 - 1000 = -610, then + 600 = -10 still shows as 0, and + 20 =
  // 10 is back on the screen.
  move(p, relative(Axis::x, -1000));
  EXPECT_EQ(p.raw_x, -610);
  EXPECT_EQ(p.pointer_x, 0);
  move(p, relative(Axis::x, 600));
  EXPECT_EQ(p.pointer_x, 0);  // still left of the screen
  move(p, relative(Axis::x, 20));
  EXPECT_EQ(p.pointer_x, 10);

  move(p, relative(Axis::y, 10000));
  EXPECT_EQ(p.pointer_y, 479);
}

TEST(Pointer, RelativeMotionHeldAtEndsOfInt) {
  PointerState p = start_pointer(kWidth, kHeight);
  // Already 400 + 2147483647 exceeds the largest int, so the sum must stop there; signed overflow
  // would be undefined.
  move(p, relative(Axis::x, 2147483647));
  move(p, relative(Axis::x, 2147483647));
  EXPECT_EQ(p.raw_x, 2147483647);
  EXPECT_EQ(p.pointer_x, 799);
}

TEST(Pointer, OtherAxesAndFlaglessMotionStoreNothing) {
  PointerState p = start_pointer(kWidth, kHeight);
  move(p, absolute(Axis::other, 7));
  move(p, relative(Axis::other, 7));
  // This names a real axis and a range, yet the kind none must keep both out of the state.
  move(p, AxisMotion{AxisMotion::none, Axis::x, 7, 0, 4095});
  EXPECT_EQ(p.raw_x, 400);
  EXPECT_EQ(p.raw_y, 240);
  EXPECT_EQ(p.x_max, -1);
  // The pointer is still placed after every motion event.
  EXPECT_EQ(p.pointer_x, 400);
  EXPECT_EQ(p.pointer_y, 240);
}

// A panel of 200 .. 3900 mounted with its axes swapped, calibrated on this
// screen: x = (raw y - 200) · 799 / 3700, y = (raw x - 200) · 479 / 3700.
const Calibration kSwapped{0, 799, -799 * std::int64_t{200}, 479, 0, -479 * std::int64_t{200}, 3700,
                           0, 0};

TEST(Pointer, CalibrationTakesThePlaceOfScalingOnceBothRangesAreKnown) {
  PointerState p = start_pointer(kWidth, kHeight);
  move_pointer(p, absolute(Axis::x, 3900, 200, 3900), kWidth, kHeight, &kSwapped);
  // One range only: the raw position clamped, as without a calibration.
  EXPECT_EQ(p.pointer_x, 799);
  EXPECT_EQ(p.pointer_y, 240);
  // Now both ranges are known and raw (3900, 200) goes through the calibration: x = (200 - 200) *
  // 799 / 3700 = 0, y = (3900 - 200) * 479 / 3700 = 479. Plain scaling would give (799, 24).
  move_pointer(p, absolute(Axis::y, 200, 200, 3900), kWidth, kHeight, &kSwapped);
  EXPECT_EQ(p.pointer_x, 0);
  EXPECT_EQ(p.pointer_y, 479);
  move_pointer(p, absolute(Axis::y, 3900, 200, 3900), kWidth, kHeight, &kSwapped);
  EXPECT_EQ(p.pointer_x, 799);
  EXPECT_EQ(p.pointer_y, 479);
  EXPECT_EQ(p.raw_x, 3900);
  EXPECT_EQ(p.raw_y, 3900);
}

}  // namespace
