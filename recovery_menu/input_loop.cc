// Waiting for input: the time-out, the batches of events, the pointer, the
// hit test and the exit keys.
#include "recovery_menu/input_loop.h"

#include "recovery_menu/confirm.h"
#include "recovery_menu/exit_keys.h"
#include "recovery_menu/held_keys.h"
#include "recovery_menu/idle.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

constexpr int kFirstWaitSeconds = 60;

std::int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void show_time_out() {
  primary->Clear(primary, 0, 0, 0, 0);
  // No font is set: whichever the screen was drawn with last.
  set_colour(primary, kMessageColour);
  primary->DrawString(primary, "Timed out.", -1, screen_width / 2, screen_height / 2, DSTF_CENTER);
  primary->Flip(primary, nullptr, DSFLIP_NONE);
  sleep(1);
}

// A device plugged in after the last enumeration: list them all again.
void check_device(DeviceList &devices, DFBInputDeviceID id) {
  if (device_known(devices, id)) return;
  std::puts("Re do Device Enumeration");
  devices.clear();
  dfb->EnumInputDevices(dfb, add_device, &devices);
}

const MenuButton *button_under_pointer() {
  return find_button(buttons, pointer.pointer_x, pointer.pointer_y);
}

void hit_test() {
  if (const MenuButton *button = button_under_pointer()) run_action(button->command);
}

// What a step of --confirm asks of the screen.
void follow(ConfirmStep step, const Selection &selection, const MenuButton *touched) {
  switch (step) {
    case ConfirmStep::selected:
    case ConfirmStep::cleared:
      show_menu(selection.button);
      break;
    case ConfirmStep::run:
      run_action(touched->command);
    case ConfirmStep::unchanged:
      break;
  }
}

Axis axis_of(DFBInputDeviceAxisIdentifier axis) {
  if (axis == DIAI_X) return Axis::x;
  if (axis == DIAI_Y) return Axis::y;
  return Axis::other;
}

void motion(const DFBInputEvent &event) {
  AxisMotion::Kind kind = AxisMotion::none;
  int value = 0;
  if (event.flags & DIEF_AXISABS) {
    kind = AxisMotion::absolute;
    value = event.axisabs;
  } else if (event.flags & DIEF_AXISREL) {
    kind = AxisMotion::relative;
    value = event.axisrel;
  }
  // The range is taken whether or not the flags mark it as present.
  move_pointer(pointer, AxisMotion{kind, axis_of(event.axis), value, event.min, event.max},
               screen_width, screen_height, touch_calibration ? &*touch_calibration : nullptr);
}

// False for a key release that ends no press (see held_keys.h): past the
// device check, the loop takes no notice of it.
bool handle_event(const DFBInputEvent &event, DeviceList &devices, HeldKeys &held,
                  Selection &selection) {
  check_device(devices, event.device_id);
  const bool key = event.type == DIET_KEYPRESS || event.type == DIET_KEYRELEASE;
  if (key && !key_stroke(held, event.device_id, event.key_code, event.type == DIET_KEYPRESS)) {
    return false;
  }
  switch (event.type) {
    case DIET_KEYPRESS:
    case DIET_KEYRELEASE:
      std::printf("%s 0x%X %d\n", event.type == DIET_KEYPRESS ? "PRESS" : "RELEASE",
                  static_cast<unsigned>(event.key_symbol), event.key_code);
      break;
    case DIET_BUTTONPRESS:
      std::printf("MOUSE PRESS (%d,%d)\n", pointer.pointer_x, pointer.pointer_y);
      if (!menu_options.confirm) {
        hit_test();
      } else {
        // Under --confirm a touch is its press; its release is no second touch.
        const MenuButton *touched = button_under_pointer();
        follow(confirm_touch(selection, touched, now_ms()), selection, touched);
        return true;
      }
      break;
    case DIET_BUTTONRELEASE:
      if (!menu_options.confirm) hit_test();
      break;
    case DIET_AXISMOTION:
      motion(event);
      break;
    default:
      break;
  }
  if (menu_options.confirm) {
    const bool cancel = key && is_exit_key(static_cast<int>(event.key_symbol));
    follow(confirm_input(selection, cancel, now_ms()), selection, nullptr);
  }
  return true;
}

// What puts off --idle-timeout: a key, a press or a release. Bare motion
// does not, or a jittery panel or a mouse nudged now and then would keep the
// menu up for ever.
bool is_activity(const DFBInputEvent &event) {
  return event.type == DIET_KEYPRESS || event.type == DIET_KEYRELEASE ||
         event.type == DIET_BUTTONPRESS || event.type == DIET_BUTTONRELEASE;
}

}  // namespace

void run_input_loop(DeviceList &devices) {
  const int idle_seconds = menu_options.idle_timeout_seconds;
  // The menu has just appeared: the idle time counts from here, and motion
  // that ends the first wait does not put it off.
  std::int64_t last_input = now_ms();
  // Without --idle-timeout only the first wait has a limit: once input has
  // come, the menu waits for good.
  if (events->WaitForEventWithTimeout(events, idle_seconds ? idle_seconds : kFirstWaitSeconds, 0) ==
      DFB_TIMEOUT) {
    show_time_out();
    return;
  }

  DFBEvent event{};
  ExitTest exit_test;
  HeldKeys held;
  Selection selection;
  for (;;) {
    // Drain whatever is queued; those events form one batch.
    std::optional<BatchEnd> last;
    while (events->GetEvent(events, &event) == DFB_OK) {
      if (handle_event(event.input, devices, held, selection)) {
        if (is_activity(event.input)) last_input = now_ms();
        last =
            BatchEnd{event.input.type == DIET_KEYRELEASE, static_cast<int>(event.input.key_symbol)};
      }
    }
    // A wake-up that fetched nothing (or only releases that end no press) is
    // no batch: the last event of the batch before must not be counted a
    // second time.
    if (last && batch_ends_loop(exit_test, *last)) return;

    const std::optional<std::int64_t> idle_end =
        idle_seconds ? std::optional<std::int64_t>(last_input + idle_seconds * 1000) : std::nullopt;
    const std::optional<std::int64_t> wake = earliest(idle_end, selection_deadline(selection));
    if (!wake) {
      events->WaitForEvent(events);
      continue;
    }
    const WaitTime wait = wait_time(*wake, now_ms());
    const bool timed_out =
        events->WaitForEventWithTimeout(events, wait.seconds, wait.milliseconds) == DFB_TIMEOUT;
    const std::int64_t now = now_ms();
    if (timed_out && idle_end && now >= *idle_end) {
      show_time_out();
      return;
    }
    follow(confirm_time_passed(selection, now), selection, nullptr);
  }
}
