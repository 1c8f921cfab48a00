#pragma once
// What the updater finds around it in a test: a program folder under TMPDIR,
// an in-process USB bus, a hand-fed device notification source, a virtual
// clock, an empty registry in memory, and a record of the programs it starts.
// Installed for the life of the object.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/devnotify/devnotify.h"
#include "platform/files/process.h"
#include "platform/registry/registry.h"
#include "platform/usb/usb.h"
#include "sim/px720/px720.h"
#include "sim/usb_bus/usb_bus.h"
#include "tests/support/temp_folder.h"

namespace app::testing {

using Version = std::array<uint8_t, 4>;

inline constexpr Version kVersion01 = {0x82, 0x08, 0x09, 0x01};
inline constexpr Version kVersion02 = {0x82, 0x08, 0x09, 0x02};

class SimulatedHost {
 public:
  SimulatedHost();
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  // A PX720 on the bus whose firmware reports `version`.
  std::shared_ptr<sim::Px720> attach_controller(const Version& version = kVersion01,
                                                sim::Px720Options options = {});
  // The default image file beside the program, carrying `version`.
  std::string write_default_image(const Version& version = kVersion02);
  void write_config(const std::string& text);
  // Ends in a separator.
  std::string program_folder() const;

  testing_support::TempFolder folder_;
  platform::clock::VirtualClock clock_;
  sim::UsbBus bus_;
  std::shared_ptr<platform::devnotify::QueueSource> notifications_;
  std::vector<std::string> started_;
  platform::registry::Registry registry_{":memory:"};

 private:
  platform::clock::ScopedClock clock_scope_;
  platform::usb::ScopedBackend usb_scope_;
  platform::devnotify::ScopedSource notify_scope_;
  platform::files::ScopedProcessHooks process_hooks_;
  platform::registry::ScopedRegistry registry_scope_{registry_};
};

}  // namespace app::testing
