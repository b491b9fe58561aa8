/*
 * Fills a DeviceList through add_device and looks ids up with device_known, covering listed ids,
 * an unlisted one, and id 0 against an empty list.
 */
#include "recovery_menu/devices.h"

#include <gtest/gtest.h>

namespace {

TEST(Devices, EnumerationKeepsEveryDeviceAndGoesOn) {
  DeviceList devices;
  add_device(devices, 3, "touch");
  add_device(devices, 7, "keys");

  EXPECT_TRUE(device_known(devices, 3));
  EXPECT_TRUE(device_known(devices, 7));
  EXPECT_FALSE(device_known(devices, 5));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "touch");
}

TEST(Devices, EmptyListKnowsNoDevice) { EXPECT_FALSE(device_known(DeviceList{}, 0)); }

}  // namespace
