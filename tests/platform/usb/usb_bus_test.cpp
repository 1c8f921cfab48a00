// The USB seam itself: backend installation, the simulated bus as libusb
// would show it, and whole-file IO.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/files.h"
#include "platform/usb/usb.h"
#include "sim/px720/px720.h"
#include "sim/usb_bus/usb_bus.h"
#include "tests/support/temp_folder.h"

namespace {

using ::testing::ElementsAre;

// Flattens the listing into "dirname/filename" strings, in the order get_busses returns them, so
// ElementsAre also checks ordering.
std::vector<std::string> names(const std::vector<platform::usb::Bus>& busses) {
  std::vector<std::string> list;
  for (const auto& bus : busses)
    for (const auto& device : bus.devices)
      list.push_back(bus.dirname + "/" + device.filename);
  return list;
}

// Each ScopedBackend installs its bus on construction and restores the previous backend on
// destruction, so nested scopes unwind back to the original.
TEST(UsbBackend, ScopesNestAndRestore) {
  sim::UsbBus outer, inner;
  platform::usb::Backend* before = &platform::usb::current();
  {
    platform::usb::ScopedBackend a(outer);
    EXPECT_EQ(&platform::usb::current(), &outer);
    {
      platform::usb::ScopedBackend b(inner);
      EXPECT_EQ(&platform::usb::current(), &inner);
    }
    EXPECT_EQ(&platform::usb::current(), &outer);
  }
  EXPECT_EQ(&platform::usb::current(), before);
}

TEST(UsbBus, ListsDevicesByBusAsOfTheLastFind) {
  sim::UsbBus bus;
  platform::usb::ScopedBackend scope(bus);
  auto a = std::make_shared<sim::Px720>();
  auto b =
      std::make_shared<sim::Px720>(sim::Px720Options{.vendor_id = 0x17EF, .product_id = 0x7212});
  bus.attach(1, 2, a);
  bus.attach(2, 5, b);
  bus.attach(1, 7, std::make_shared<sim::Px720>());
  // Devices are attached, but get_busses only reflects the last find, so the list is still empty.
  EXPECT_THAT(names(platform::usb::get_busses()), ElementsAre());  // nothing found yet
  EXPECT_EQ(platform::usb::find_busses(), 2);
  EXPECT_EQ(platform::usb::find_devices(), 3);
  auto busses = platform::usb::get_busses();
  // Names are zero-padded to three digits (bus 1, port 2 gives "001/002") and sorted by bus, so
  // busses[1] is bus 2, holding b with its overridden ids.
  EXPECT_THAT(names(busses), ElementsAre("001/002", "001/007", "002/005"));
  EXPECT_EQ(busses[1].devices[0].descriptor.idVendor, 0x17EF);
  EXPECT_EQ(busses[1].devices[0].descriptor.idProduct, 0x7212);
  EXPECT_EQ(busses[1].devices[0].descriptor.bNumConfigurations, 1);

  // Unplugged after the search: the handle still opens, the device is gone
  // for the next search.
  bus.detach(*a);
  // The listing from before the detach still opens, and open_handles counts the handle until it is
  // reset.
  auto handle = platform::usb::open(busses[0].devices[0]);
  ASSERT_TRUE(handle);
  EXPECT_EQ(bus.open_handles(), 1);
  handle.reset();
  EXPECT_EQ(bus.open_handles(), 0);
  // Only a new find_devices drops the unplugged device from the listing.
  platform::usb::find_devices();
  EXPECT_THAT(names(platform::usb::get_busses()), ElementsAre("001/007", "002/005"));
}

TEST(UsbBus, RecordsWhatMovedBothWays) {
  sim::UsbBus bus;
  platform::usb::ScopedBackend scope(bus);
  bus.attach(1, 2, std::make_shared<sim::Px720>());
  platform::usb::find_devices();
  auto handle = platform::usb::open(platform::usb::get_busses()[0].devices[0]);
  uint8_t value = 0x44;
  // 0x40 and 0xC0 are the standard vendor request types for host-to-device and device-to-host
  // transfers.
  EXPECT_EQ(handle->control_msg(0x40, 0xE0, 0x0302, 0, &value, 1, 1000), 1);
  uint8_t read[1] = {};
  EXPECT_EQ(handle->control_msg(0xC0, 0xE0, 0x0301, 0, read, 1, 1000), 1);
  // An unknown request fails with -EPIPE. Its record carries no data but keeps its own 250 ms
  // timeout.
  EXPECT_EQ(handle->control_msg(0xC0, 0x99, 0, 0, read, 1, 250), -EPIPE);
  auto t = bus.transfers();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_THAT(t[0].data, ElementsAre(0x44));
  EXPECT_THAT(t[1].data, ElementsAre(0x44));
  EXPECT_TRUE(t[2].data.empty());
  EXPECT_EQ(t[2].timeout_ms, 250);
  EXPECT_EQ(bus.control_transfers(), 3u);
}

TEST(Files, ReadsAtMostWhatIsAskedAndWritesWhole) {
  const testing_support::TempFolder temp;
  const std::string dir = temp.path().string();
  const std::string path = dir + "/data.bin";
  EXPECT_FALSE(platform::files::file_exists(path));
  // A missing file gives an empty optional, not an empty vector.
  EXPECT_FALSE(platform::files::read_file(path, 10));
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  ASSERT_TRUE(platform::files::write_file(path, bytes));
  EXPECT_TRUE(platform::files::file_exists(path));
  // A directory does not count as a file.
  EXPECT_FALSE(platform::files::file_exists(dir));
  EXPECT_EQ(*platform::files::read_file(path, 3), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(*platform::files::read_file(path, 100), bytes);
  // write_file does not create missing parent folders.
  EXPECT_FALSE(platform::files::write_file(dir + "/missing/data.bin", bytes));
}

}  // namespace
