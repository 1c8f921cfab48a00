#include "sim/machine/install.h"

#include <gtest/gtest.h>

namespace {

namespace usb = platform::usb;

TEST(InstalledSimulation, MachineDevicesAppearOnTheUsbBackend) {
  {
    auto simulation = sim::install("1");
    ASSERT_NE(simulation, nullptr);
    usb::init();
    usb::find_busses();
    usb::find_devices();
    const usb::Device* controller = nullptr;
    size_t count = 0;
    auto busses = usb::get_busses();
    for (const auto& bus : busses) {
      for (const auto& device : bus.devices) {
        ++count;
        if (device.descriptor.idVendor == 0x2109 && device.descriptor.idProduct == 0x0102) {
          controller = &device;
        }
      }
    }
    EXPECT_EQ(count, 6u);
    ASSERT_NE(controller, nullptr);
    auto handle = usb::open(*controller);
    ASSERT_TRUE(handle);
    uint8_t version[4] = {};
    EXPECT_EQ(handle->control_msg(0xC0, 0xE2, 0x0001, 0, version, 4, 1000), 4);
    EXPECT_EQ(version[0], 0x82);
  }
  EXPECT_EQ(sim::install(""), nullptr);
}

}  // namespace
