/*
 * Keeps the pointer's raw position and turns it into a screen position. Each motion is first
 * stored in the shared PointerState, then both screen coordinates are worked out anew from what is
 * stored there. Calibration or scaling applies once both axes have a known range; until then the
 * raw position is clamped to the screen.
 */
#include "recovery_menu/pointer.h"

#include <climits>
#include <cstdint>

namespace {

// A range whose maximum is 0 gives nothing to scale by, so it counts as unknown.
bool range_known(int min, int max) { return min < max && max != 0; }

int clamp_to(int value, int max) {
  if (value < 0) return 0;
  if (value >= max) return max;
  return value;
}

// The multiplication runs in 64 bits, as 799 * 2000000000 is beyond int. Division drops the
// fraction: raw 2048 of 4095 on 800 pixels gives 399, and raw 4095 gives 799, the last pixel.
int scale(int raw, int max, int screen_size) {
  return static_cast<int>(std::int64_t{screen_size - 1} * clamp_to(raw, max) / max);
}

// Relative motion piles up without limit; hold it at the ends of int.
int add_held(int raw, int delta) {
  const std::int64_t sum = std::int64_t{raw} + delta;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return static_cast<int>(sum);
}

// Relative motion leaves the stored ranges alone; only absolute motion replaces them.
void store_motion(PointerState &p, const AxisMotion &motion) {
  if (motion.axis == Axis::other || motion.kind == AxisMotion::none) return;
  const bool on_x = motion.axis == Axis::x;
  int &raw = on_x ? p.raw_x : p.raw_y;
  if (motion.kind == AxisMotion::relative) {
    raw = add_held(raw, motion.value);
    return;
  }
  raw = motion.value;
  (on_x ? p.x_min : p.y_min) = motion.min;
  (on_x ? p.x_max : p.y_max) = motion.max;
}

}  // namespace

PointerState start_pointer(int screen_width, int screen_height) {
  PointerState pointer;
  pointer.raw_x = screen_width / 2;
  pointer.raw_y = screen_height / 2;
  return pointer;
}

void move_pointer(PointerState &p, const AxisMotion &motion, int screen_width, int screen_height,
                  const Calibration *calibration) {
  store_motion(p, motion);
  // Both ranges are needed even with a calibration, so a mouse alone never reaches it.
  if (range_known(p.x_min, p.x_max) && range_known(p.y_min, p.y_max) && calibration) {
    const ScreenPoint point =
        calibrate(*calibration, p.raw_x, p.raw_y, screen_width, screen_height);
    p.pointer_x = point.x;
    p.pointer_y = point.y;
  } else if (range_known(p.x_min, p.x_max) && range_known(p.y_min, p.y_max)) {
    p.pointer_x = scale(p.raw_x, p.x_max, screen_width);
    p.pointer_y = scale(p.raw_y, p.y_max, screen_height);
  } else {
    p.pointer_x = clamp_to(p.raw_x, screen_width - 1);
    p.pointer_y = clamp_to(p.raw_y, screen_height - 1);
  }
}
