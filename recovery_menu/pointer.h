// Where the pointer is: touch and mouse motion turned into a position on the
// screen.
#pragma once

#include "recovery_menu/calibration.h"

// The one pointer that touch screens and mice move, in the device's own units
// (raw, never clamped) and in screen pixels.
struct PointerState {
  int raw_x = 0;
  int raw_y = 0;
  // The ranges last reported with absolute motion; -1, -1 until then.
  int x_min = -1;
  int x_max = -1;
  int y_min = -1;
  int y_max = -1;
  int pointer_x = 0;
  int pointer_y = 0;
};

enum class Axis { x, y, other };

// One axis motion event: absolute (value is the position, with the device's
// range), relative (value is the movement) or neither.
struct AxisMotion {
  enum Kind { absolute, relative, none } kind;
  Axis axis;
  int value;
  int min;
  int max;
};

// Raw position at the centre of the screen, pointer at (0, 0) until motion.
PointerState start_pointer(int screen_width, int screen_height);

// Stores what the motion reports and places the pointer on the screen: scaled
// from 0 .. max to the screen when both axes have a known range, otherwise the
// raw position clamped to the screen. With a calibration, the calibration
// places it in the scaling's stead.
void move_pointer(PointerState &pointer, const AxisMotion &motion, int screen_width,
                  int screen_height, const Calibration *calibration = nullptr);
