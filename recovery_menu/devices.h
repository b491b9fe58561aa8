// The input devices that the last enumeration listed, so that an event from
// one it did not list asks for another enumeration.
#pragma once

#include <directfb.h>

#include <vector>

// An input device as the last enumeration listed it.
struct DeviceEntry {
  DFBInputDeviceID id;
  DFBInputDeviceDescription description;
};

using DeviceList = std::vector<DeviceEntry>;

// Enumeration callback; the callback data is a DeviceList. A device whose
// entry can't be allocated is left out, and the enumeration goes on.
DFBEnumerationResult add_device(DFBInputDeviceID id, DFBInputDeviceDescription description,
                                void *devices);

bool device_known(const DeviceList &devices, DFBInputDeviceID id);
