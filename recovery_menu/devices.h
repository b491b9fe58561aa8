// The input devices that the last enumeration listed, so that an event from
// one it did not list asks for another enumeration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using InputDeviceId = std::uint32_t;

// An input device as the last enumeration listed it.
struct DeviceEntry {
  InputDeviceId id;
  std::string name;
};

using DeviceList = std::vector<DeviceEntry>;

// Adds a device to the list. A device whose entry can't be allocated is left
// out: its events will ask for another enumeration.
void add_device(DeviceList &devices, InputDeviceId id, const char *name);

bool device_known(const DeviceList &devices, InputDeviceId id);
