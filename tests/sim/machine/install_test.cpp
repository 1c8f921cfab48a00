/*
 * Checks the installed simulation from outside, through the platform USB and SCSI backends rather
 * than through the machine object. A setting of "1" installs the default machine, whose devices
 * then show up in an ordinary bus scan and answer requests, while an empty setting installs
 * nothing.
 */
#include "sim/machine/install.h"

#include <gtest/gtest.h>

#include "platform/scsi/scsi.h"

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
    // The default layout has two root hubs and four devices below them.
    EXPECT_EQ(count, 6u);
    ASSERT_NE(controller, nullptr);
    auto handle = usb::open(*controller);
    ASSERT_TRUE(handle);
    uint8_t version[4] = {};
    // A vendor IN request for four version bytes; 0x82 is the first byte of the default firmware
    // version.
    EXPECT_EQ(handle->control_msg(0xC0, 0xE2, 0x0001, 0, version, 4, 1000), 4);
    EXPECT_EQ(version[0], 0x82);
  }
  EXPECT_EQ(sim::install(""), nullptr);
}

TEST(InstalledSimulation, FlashDriveAnswersAtItsGenericAndBlockNodes) {
  namespace scsi = platform::scsi;
  auto simulation = sim::install("1");
  ASSERT_NE(simulation, nullptr);
  // The generic node and the block node must both reach the same flash drive.
  for (const char* node : {"/dev/sg0", "/dev/sdb"}) {
    const scsi::Handle handle = scsi::open_device(node);
    ASSERT_NE(handle, scsi::kInvalidHandle) << node;
    uint8_t inquiry[40] = {};
    scsi::Request request;
    // A standard six-byte INQUIRY whose allocation length is the whole 40-byte buffer.
    request.cdb = {0x12, 0, 0, 0, sizeof inquiry, 0};
    request.cdb_length = 6;
    request.direction = scsi::Direction::kIn;
    request.timeout_seconds = 3;
    request.data = inquiry;
    EXPECT_TRUE(scsi::execute(handle, request).succeeded()) << node;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 36), 4), "VU3A") << node;
    scsi::close_device(handle);
  }
}

}  // namespace
