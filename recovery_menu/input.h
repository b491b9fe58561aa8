// The menu's input, behind the same seam as its screen (screen.h): one
// event record of the menu's own, whichever backend reads the devices.
#pragma once

#include "recovery_menu/devices.h"
#include "recovery_menu/idle.h"
#include "recovery_menu/pointer.h"

#include <optional>

enum class InputType { other, key_press, key_release, button_press, button_release, axis_motion };

struct InputEvent {
  InputType type = InputType::other;
  InputDeviceId device_id = 0;
  // A key's code as the device gives it (evdev's on the frame buffer, X's in
  // an X window), and its symbol (exit_keys.h names the two that count).
  int key_code = 0;
  int key_symbol = 0;
  // Axis motion: the axis, absolute or relative, the value, and the axis's
  // range as the device reports it.
  AxisMotion motion{AxisMotion::none, Axis::other, 0, 0, 0};
};

// Waits until an event is queued, for at most `limit` when one is given.
// False only when the time ran out.
bool wait_for_input(std::optional<WaitTime> limit);

// Fetches the next queued event; false when none is queued.
bool next_input_event(InputEvent &event);

// Lists the input devices there are now into `devices`, after those it holds.
void list_input_devices(DeviceList &devices);
