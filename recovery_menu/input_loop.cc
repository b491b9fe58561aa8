// Waiting for input: the time-out, the batches of events, the pointer, the
// hit test and the exit keys.
#include "recovery_menu/input_loop.h"

#include "recovery_menu/action.h"
#include "recovery_menu/confirm.h"
#include "recovery_menu/exit_keys.h"
#include "recovery_menu/held_keys.h"
#include "recovery_menu/idle.h"
#include "recovery_menu/input.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"

#include <time.h>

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

// A device plugged in after the last enumeration: list them all again.
void check_device(DeviceList &devices, InputDeviceId id) {
  if (device_known(devices, id)) return;
  std::puts("Re do Device Enumeration");
  devices.clear();
  list_input_devices(devices);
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
    case ConfirmStep::run:  // comes only of a touch on the selected button
      if (touched) run_action(touched->command);
      break;
    case ConfirmStep::unchanged:
      break;
  }
}

void motion(const InputEvent &event) {
  move_pointer(pointer, event.motion, screen_width, screen_height,
               touch_calibration ? &*touch_calibration : nullptr);
}

// False for a key release that ends no press (see held_keys.h): past the
// device check, the loop takes no notice of it.
bool handle_event(const InputEvent &event, DeviceList &devices, HeldKeys &held,
                  Selection &selection) {
  check_device(devices, event.device_id);
  const bool press = event.type == InputType::key_press;
  const bool key = press || event.type == InputType::key_release;
  if (key && !key_stroke(held, event.device_id, event.key_code, press)) return false;
  switch (event.type) {
    case InputType::key_press:
    case InputType::key_release:
      std::printf("%s 0x%X %d\n", press ? "PRESS" : "RELEASE",
                  static_cast<unsigned>(event.key_symbol), event.key_code);
      break;
    case InputType::button_press:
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
    case InputType::button_release:
      if (!menu_options.confirm) hit_test();
      break;
    case InputType::axis_motion:
      motion(event);
      break;
    case InputType::other:
      break;
  }
  if (menu_options.confirm) {
    const bool cancel = key && is_exit_key(event.key_symbol);
    follow(confirm_input(selection, cancel, now_ms()), selection, nullptr);
  }
  return true;
}

// What puts off --idle-timeout: a key, a press or a release. Bare motion
// does not, or a jittery panel or a mouse nudged now and then would keep the
// menu up for ever.
bool is_activity(const InputEvent &event) {
  return event.type == InputType::key_press || event.type == InputType::key_release ||
         event.type == InputType::button_press || event.type == InputType::button_release;
}

}  // namespace

void run_input_loop(DeviceList &devices) {
  const int idle_seconds = menu_options.idle_timeout_seconds;
  // The menu has just appeared: the idle time counts from here, and motion
  // that ends the first wait does not put it off.
  std::int64_t last_input = now_ms();
  // Without --idle-timeout only the first wait has a limit: once input has
  // come, the menu waits for good.
  const unsigned first_wait = idle_seconds ? idle_seconds : kFirstWaitSeconds;
  if (!wait_for_input(WaitTime{first_wait, 0})) {
    show_time_out();
    return;
  }

  InputEvent event;
  ExitTest exit_test;
  HeldKeys held;
  Selection selection;
  for (;;) {
    // Drain whatever is queued; those events form one batch.
    std::optional<BatchEnd> last;
    while (next_input_event(event)) {
      if (handle_event(event, devices, held, selection)) {
        if (is_activity(event)) last_input = now_ms();
        last = BatchEnd{event.type == InputType::key_release, event.key_symbol};
      }
    }
    // A wake-up that fetched nothing (or only releases that end no press) is
    // no batch: the last event of the batch before must not be counted a
    // second time.
    if (last && batch_ends_loop(exit_test, *last)) return;

    const std::optional<std::int64_t> idle_end =
        idle_seconds ? std::optional<std::int64_t>(last_input + std::int64_t{idle_seconds} * 1000)
                     : std::nullopt;
    const std::optional<std::int64_t> wake = earliest(idle_end, selection_deadline(selection));
    if (!wake) {
      wait_for_input(std::nullopt);
      continue;
    }
    const bool timed_out = !wait_for_input(wait_time(*wake, now_ms()));
    const std::int64_t now = now_ms();
    if (timed_out && idle_end && now >= *idle_end) {
      show_time_out();
      return;
    }
    follow(confirm_time_passed(selection, now), selection, nullptr);
  }
}
