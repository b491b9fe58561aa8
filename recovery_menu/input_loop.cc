// Waiting for input: the first minute's time-out, the batches of events, the
// pointer, the hit test and the exit keys.
#include "recovery_menu/input_loop.h"

#include "recovery_menu/exit_keys.h"
#include "recovery_menu/held_keys.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

constexpr int kFirstWaitSeconds = 60;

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

void hit_test() {
  if (const MenuButton *button = find_button(buttons, pointer.pointer_x, pointer.pointer_y)) {
    run_action(button->command);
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
               screen_width, screen_height);
}

// False for a key release that ends no press (see held_keys.h): past the
// device check, the loop takes no notice of it.
bool handle_event(const DFBInputEvent &event, DeviceList &devices, HeldKeys &held) {
  check_device(devices, event.device_id);
  switch (event.type) {
    case DIET_KEYPRESS:
    case DIET_KEYRELEASE:
      if (!key_stroke(held, event.device_id, event.key_code, event.type == DIET_KEYPRESS)) {
        return false;
      }
      std::printf("%s 0x%X %d\n", event.type == DIET_KEYPRESS ? "PRESS" : "RELEASE",
                  static_cast<unsigned>(event.key_symbol), event.key_code);
      break;
    case DIET_BUTTONPRESS:
      std::printf("MOUSE PRESS (%d,%d)\n", pointer.pointer_x, pointer.pointer_y);
      hit_test();
      break;
    case DIET_BUTTONRELEASE:
      hit_test();
      break;
    case DIET_AXISMOTION:
      motion(event);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

void run_input_loop(DeviceList &devices) {
  // Only the first wait has a limit; once input has come, the menu waits for good.
  if (events->WaitForEventWithTimeout(events, kFirstWaitSeconds, 0) == DFB_TIMEOUT) {
    show_time_out();
    return;
  }

  DFBEvent event{};
  ExitTest exit_test;
  HeldKeys held;
  for (;;) {
    // Drain whatever is queued; those events form one batch.
    std::optional<BatchEnd> last;
    while (events->GetEvent(events, &event) == DFB_OK) {
      if (handle_event(event.input, devices, held)) {
        last =
            BatchEnd{event.input.type == DIET_KEYRELEASE, static_cast<int>(event.input.key_symbol)};
      }
    }
    // A wake-up that fetched nothing (or only releases that end no press) is
    // no batch: the last event of the batch before must not be counted a
    // second time.
    if (last && batch_ends_loop(exit_test, *last)) return;
    events->WaitForEvent(events);
  }
}
