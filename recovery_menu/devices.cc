#include "recovery_menu/devices.h"

#include <algorithm>
#include <new>

void add_device(DeviceList &devices, InputDeviceId id, const char *name) {
  try {
    devices.push_back(DeviceEntry{id, name});
  } catch (const std::bad_alloc &) {
    // Left out: its events will ask for another enumeration.
  }
}

bool device_known(const DeviceList &devices, InputDeviceId id) {
  return std::any_of(devices.begin(), devices.end(),
                     [id](const DeviceEntry &entry) { return entry.id == id; });
}
