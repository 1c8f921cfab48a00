/*
 * Provides the base fixture for the updater tests, plus a device whose control answers a test
 * supplies as a lambda. Constructing the fixture makes a virtual clock and an in-process bus the
 * active backends, zeroes the global request counter and captures traces. Tests then attach
 * simulated devices, open one the way the operations do, and inspect recorded transfers and trace
 * lines.
 */
#pragma once
// A simulated PX720 on an in-process bus, a virtual clock, captured traces
// and a scratch folder: the updater runs as on a real machine, instantly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"
#include "platform/usb/usb.h"
#include "sim/px720/px720.h"
#include "sim/usb_bus/usb_bus.h"
#include "tests/support/temp_folder.h"
#include "usbflash/usb_access.h"

namespace usbflash::testing {

// A device whose answers a test writes as a function.
class ScriptedDevice final : public sim::UsbDeviceModel {
 public:
  using Answer = std::function<int(const sim::UsbSetup&, uint8_t*)>;
  ScriptedDevice(uint16_t vid, uint16_t pid, Answer answer)
      : vid_(vid), pid_(pid), answer_(std::move(answer)) {}
  // An 18-byte device descriptor with the vendor and product IDs stored low byte first at offsets
  // 8 to 11, the fields the updater matches devices on.
  std::vector<uint8_t> device_descriptor() const override {
    return {18,
            1,
            0,
            2,
            0,
            0,
            0,
            64,
            uint8_t(vid_),
            uint8_t(vid_ >> 8),
            uint8_t(pid_),
            uint8_t(pid_ >> 8),
            0,
            1,
            0,
            0,
            0,
            1};
  }
  std::vector<uint8_t> configuration_descriptor() const override { return {}; }
  // The answer's return value is the transfer result: a byte count, or a negative errno for a
  // failed request.
  int control(const sim::UsbSetup& setup, uint8_t* data, size_t) override {
    return answer_(setup, data);
  }

 private:
  uint16_t vid_, pid_;
  Answer answer_;
};

class SimFixture : public ::testing::Test {
 protected:
  // The scopes bind to clock_ and bus_, which works only because those members are declared before
  // them; VDR_CMD_Cnt is a global, so it is reset here to keep counts from carrying over between
  // tests.
  SimFixture() : clock_scope_(clock_), bus_scope_(bus_) { VDR_CMD_Cnt = 0; }

  std::shared_ptr<sim::Px720> attach_px720(sim::Px720Options options = {}) {
    auto device = std::make_shared<sim::Px720>(options);
    // The tests that read the device version expect these four bytes back.
    device->set_flash(sim::make_synthetic_firmware({0x82, 0x08, 0x09, 0x01}));
    // Both attach helpers use bus 1, address 2, which traces as filename 002.
    bus_.attach(1, 2, device);
    return device;
  }

  std::shared_ptr<ScriptedDevice> attach_scripted(ScriptedDevice::Answer answer,
                                                  uint16_t vid = 0x2109, uint16_t pid = 0x0102) {
    auto device = std::make_shared<ScriptedDevice>(vid, pid, std::move(answer));
    bus_.attach(1, 2, device);
    return device;
  }

  // Opens the first supported device the way the operations do.
  std::unique_ptr<platform::usb::Handle> open() {
    // The backend is initialised and busses and devices enumerated, in this order, before
    // matching.
    platform::usb::init();
    platform::usb::find_busses();
    platform::usb::find_devices();
    return Open_Matching_Device();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::wstring wpath(const std::string& name) const { return platform::text::widen(path(name)); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(platform::files::write_file(path(name), bytes));
  }

  std::vector<std::string> lines() const { return capture_.debug_lines(); }
  std::vector<sim::RecordedTransfer> transfers() const { return bus_.transfers(); }

  platform::clock::VirtualClock clock_;
  platform::clock::ScopedClock clock_scope_;
  sim::UsbBus bus_;
  platform::usb::ScopedBackend bus_scope_;
  platform::trace::Capture capture_;
  testing_support::TempFolder temp_;
  // Relies on temp_ being declared above, since members initialise in declaration order.
  const std::string dir_ = temp_.path().string();
};

inline int count_of(const std::vector<sim::RecordedTransfer>& transfers, uint8_t request) {
  int n = 0;
  // Adds one for each transfer whose request code matches.
  for (const auto& t : transfers)
    n += t.setup.bRequest == request;
  return n;
}

}  // namespace usbflash::testing
