/*
 * Feeds single events through the translation and checks each field of the result against a table.
 * The cases sit on both sides of the boundaries between buttons, keys and ignored codes, and cover
 * absolute and relative axes. Events that should vanish are marked by an empty expected type, and
 * for them the check ends once nothing came back.
 */
#include "recovery_menu/native/evdev_events.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace {

// The two axes have different ranges, so a mix-up of x and y would show in the results.
const EvdevAxes kTouchScreen{{0, 4095}, {200, 3900}};

// An empty expected type means that no event may come out; the motion is then not looked at.
struct EvdevCase {
  const char *name;
  int type, code, value;
  std::optional<InputType> expected;
  AxisMotion motion;
};

TEST(NativeEvdevEvents, TranslatesAsDirectFBsDriverDoes) {
  // The motion expected of buttons and keys, which must leave that part of the record at its
  // defaults.
  const AxisMotion none{AxisMotion::none, Axis::other, 0, 0, 0};
  const EvdevCase cases[] = {
      {"touch", EV_KEY, BTN_TOUCH, 1, InputType::button_press, none},
      {"lift", EV_KEY, BTN_TOUCH, 0, InputType::button_release, none},
      {"left mouse button", EV_KEY, BTN_LEFT, 1, InputType::button_press, none},
      {"right mouse button up", EV_KEY, BTN_RIGHT, 0, InputType::button_release, none},
      {"finger tool", EV_KEY, BTN_TOOL_FINGER, 1, InputType::button_press, none},
      {"a button's repeat", EV_KEY, BTN_LEFT, 2, std::nullopt, none},
      {"a pen's button", EV_KEY, BTN_STYLUS, 1, std::nullopt, none},
      {"a joystick's trigger", EV_KEY, BTN_TRIGGER, 1, std::nullopt, none},
      {"Escape", EV_KEY, KEY_ESC, 1, InputType::key_press, none},
      {"Escape's repeat is a press", EV_KEY, KEY_ESC, 2, InputType::key_press, none},
      {"Exit up", EV_KEY, KEY_EXIT, 0, InputType::key_release, none},
      {"OK, beyond the buttons", EV_KEY, KEY_OK, 1, InputType::key_press, none},
      {"x", EV_ABS, ABS_X, 2048, InputType::axis_motion,
       AxisMotion{AxisMotion::absolute, Axis::x, 2048, 0, 4095}},
      {"y", EV_ABS, ABS_Y, 300, InputType::axis_motion,
       AxisMotion{AxisMotion::absolute, Axis::y, 300, 200, 3900}},
      {"pressure", EV_ABS, ABS_PRESSURE, 80, InputType::axis_motion,
       AxisMotion{AxisMotion::absolute, Axis::other, 80, 0, 0}},
      {"mouse left", EV_REL, REL_X, -7, InputType::axis_motion,
       AxisMotion{AxisMotion::relative, Axis::x, -7, 0, 0}},
      {"mouse down", EV_REL, REL_Y, 3, InputType::axis_motion,
       AxisMotion{AxisMotion::relative, Axis::y, 3, 0, 0}},
      {"wheel", EV_REL, REL_WHEEL, 1, InputType::axis_motion,
       AxisMotion{AxisMotion::relative, Axis::other, 1, 0, 0}},
      {"frame end", EV_SYN, SYN_REPORT, 0, std::nullopt, none},
      {"scan code", EV_MSC, MSC_SCAN, 0x70029, std::nullopt, none},
  };
  for (const EvdevCase &c : cases) {
    const std::optional<InputEvent> event =
        translate_evdev(c.type, c.code, c.value, 7, kTouchScreen);
    // An assertion rather than an expectation, because the lines below dereference both optionals
    // and need them to agree.
    ASSERT_EQ(event.has_value(), c.expected.has_value()) << c.name;
    if (!event) continue;
    EXPECT_EQ(event->type, *c.expected) << c.name;
    // The device number passed in above must come back unchanged.
    EXPECT_EQ(event->device_id, 7u) << c.name;
    // The code is expected for keys alone; for a button or a motion the field must stay 0, so a
    // touch does not pass for a key.
    const bool key = *c.expected == InputType::key_press || *c.expected == InputType::key_release;
    EXPECT_EQ(event->key_code, key ? c.code : 0) << c.name;
    EXPECT_EQ(event->motion.kind, c.motion.kind) << c.name;
    EXPECT_EQ(event->motion.axis, c.motion.axis) << c.name;
    EXPECT_EQ(event->motion.value, c.motion.value) << c.name;
    // For x this is 0 and for y 200, taken from the touch screen's ranges; relative motion and
    // other axes expect 0.
    EXPECT_EQ(event->motion.min, c.motion.min) << c.name;
    EXPECT_EQ(event->motion.max, c.motion.max) << c.name;
  }
}

}  // namespace
