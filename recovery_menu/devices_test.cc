/*
 * Calls the enumeration callback directly, as DirectFB would, and checks what the list then knows;
 * no real device is needed.
 */
#include "recovery_menu/devices.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

DFBInputDeviceDescription described(const char *name) {
  DFBInputDeviceDescription description{};
  // Copies at most one byte less than the array holds, so the zeroed last byte still ends a long
  // name.
  std::strncpy(description.name, name, sizeof description.name - 1);
  return description;
}

TEST(Devices, EnumerationKeepsEveryDeviceAndGoesOn) {
  DeviceList devices;
  EXPECT_EQ(add_device(3, described("touch"), &devices), DFENUM_OK);
  EXPECT_EQ(add_device(7, described("keys"), &devices), DFENUM_OK);

  EXPECT_TRUE(device_known(devices, 3));
  EXPECT_TRUE(device_known(devices, 7));
  EXPECT_FALSE(device_known(devices, 5));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_STREQ(devices[0].description.name, "touch");
}

TEST(Devices, EmptyListKnowsNoDevice) { EXPECT_FALSE(device_known(DeviceList{}, 0)); }

}  // namespace
