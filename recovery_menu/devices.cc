/*
 * Gathers the devices DirectFB enumerates into a list and looks up ids in it.
 */
#include "recovery_menu/devices.h"

#include <algorithm>
#include <new>

DFBEnumerationResult add_device(DFBInputDeviceID id, DFBInputDeviceDescription description,
                                void *devices) {
  // The caller is DirectFB's C code, which an exception must not pass through.
  try {
    static_cast<DeviceList *>(devices)->push_back(DeviceEntry{id, description});
  } catch (const std::bad_alloc &) {
    // Left out: its events will ask for another enumeration.
  }
  // DFENUM_OK asks for the next device; DFENUM_CANCEL would stop the enumeration.
  return DFENUM_OK;
}

bool device_known(const DeviceList &devices, DFBInputDeviceID id) {
  return std::any_of(devices.begin(), devices.end(),
                     [id](const DeviceEntry &entry) { return entry.id == id; });
}
