// One evdev event (struct input_event's type, code and value) in the menu's
// own record, as DirectFB's linux_input driver reports it: touches and
// mouse buttons as button presses and releases, keys as key presses (a
// repeat too) and releases by their evdev code, the x and y axes as
// absolute motion with the device's range or as relative motion.
#pragma once

#include "recovery_menu/input.h"

#include <optional>

// An absolute axis's range as the device reports it (EVIOCGABS).
struct AxisRange {
  int min = 0;
  int max = 0;
};

struct EvdevAxes {
  AxisRange x, y;
};

// The event for the menu, or nothing for what it takes no notice of
// (synchronisation, a button's repeat, other buttons). A key event's symbol
// is left to the keymap (keymap.h).
std::optional<InputEvent> translate_evdev(int type, int code, int value, InputDeviceId device,
                                          const EvdevAxes &axes);

// Whether an EV_KEY code is a key (rather than a button of a mouse, touch
// screen, joystick or pen).
bool is_key_code(int code);
