// The menu's input through DirectFB: its one event buffer over all input
// devices, its events in the menu's own record.
#include "recovery_menu/input.h"

#include "recovery_menu/directfb/directfb_objects.h"

namespace {

InputType type_of(DFBInputEventType type) {
  switch (type) {
    case DIET_KEYPRESS:
      return InputType::key_press;
    case DIET_KEYRELEASE:
      return InputType::key_release;
    case DIET_BUTTONPRESS:
      return InputType::button_press;
    case DIET_BUTTONRELEASE:
      return InputType::button_release;
    case DIET_AXISMOTION:
      return InputType::axis_motion;
    default:
      return InputType::other;
  }
}

Axis axis_of(DFBInputDeviceAxisIdentifier axis) {
  if (axis == DIAI_X) return Axis::x;
  if (axis == DIAI_Y) return Axis::y;
  return Axis::other;
}

AxisMotion motion_of(const DFBInputEvent &event) {
  AxisMotion motion{AxisMotion::none, axis_of(event.axis), 0, event.min, event.max};
  // The range is taken whether or not the flags mark it as present.
  if (event.flags & DIEF_AXISABS) {
    motion.kind = AxisMotion::absolute;
    motion.value = event.axisabs;
  } else if (event.flags & DIEF_AXISREL) {
    motion.kind = AxisMotion::relative;
    motion.value = event.axisrel;
  }
  return motion;
}

}  // namespace

DFBEnumerationResult add_directfb_device(DFBInputDeviceID id, DFBInputDeviceDescription description,
                                         void *devices) {
  add_device(*static_cast<DeviceList *>(devices), id, description.name);
  return DFENUM_OK;
}

bool wait_for_input(std::optional<WaitTime> limit) {
  if (!limit) {
    events->WaitForEvent(events);
    return true;
  }
  // Any result but the time-out counts as input, an error too.
  return events->WaitForEventWithTimeout(events, limit->seconds, limit->milliseconds) !=
         DFB_TIMEOUT;
}

bool next_input_event(InputEvent &event) {
  DFBEvent fetched{};
  if (events->GetEvent(events, &fetched) != DFB_OK) return false;
  const DFBInputEvent &input = fetched.input;
  event.type = type_of(input.type);
  event.device_id = input.device_id;
  event.key_code = input.key_code;
  event.key_symbol = static_cast<int>(input.key_symbol);
  event.motion = motion_of(input);
  return true;
}

void list_input_devices(DeviceList &devices) {
  dfb->EnumInputDevices(dfb, add_directfb_device, &devices);
}
