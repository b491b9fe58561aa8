/*
 * Maps one raw event to at most one menu event, keeping no state between calls. The event type
 * picks the branch, and within EV_KEY pointer buttons are tested before keys, since they share
 * that type. Codes that fit neither group give nothing.
 */
#include "recovery_menu/native/evdev_events.h"

#include <linux/input-event-codes.h>

namespace {

bool is_pointer_button(int code) {
  return (code >= BTN_MOUSE && code < BTN_JOYSTICK) || code == BTN_TOUCH || code == BTN_TOOL_FINGER;
}

// The codes to match are passed in, so the same test serves both ABS_X with ABS_Y and REL_X with
// REL_Y.
Axis axis_of(int code, int x, int y) {
  if (code == x) return Axis::x;
  if (code == y) return Axis::y;
  return Axis::other;
}

}  // namespace

bool is_key_code(int code) {
  // Keys lie in two ranges with the buttons between them, so one upper bound would lose KEY_OK and
  // the keys after it.
  return (code > KEY_RESERVED && code < BTN_MISC) || (code >= KEY_OK && code < BTN_TRIGGER_HAPPY);
}

std::optional<InputEvent> translate_evdev(int type, int code, int value, InputDeviceId device,
                                          const EvdevAxes &axes) {
  InputEvent event;
  event.device_id = device;
  switch (type) {
    case EV_KEY:
      if (is_pointer_button(code)) {
        if (value == 2) return std::nullopt;  // a button's repeat
        event.type = value ? InputType::button_press : InputType::button_release;
        return event;
      }
      if (!is_key_code(code)) return std::nullopt;
      // A repeat has the value 2, which is not zero and so counts as another press.
      event.type = value ? InputType::key_press : InputType::key_release;
      event.key_code = code;
      return event;
    case EV_ABS: {
      const Axis axis = axis_of(code, ABS_X, ABS_Y);
      // Axes other than x and y are still reported, with an empty range of 0 to 0.
      const AxisRange range = axis == Axis::x ? axes.x : axis == Axis::y ? axes.y : AxisRange{};
      event.type = InputType::axis_motion;
      event.motion = AxisMotion{AxisMotion::absolute, axis, value, range.min, range.max};
      return event;
    }
    case EV_REL:
      event.type = InputType::axis_motion;
      event.motion = AxisMotion{AxisMotion::relative, axis_of(code, REL_X, REL_Y), value, 0, 0};
      return event;
    default:
      return std::nullopt;
  }
}
