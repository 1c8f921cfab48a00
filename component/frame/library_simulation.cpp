// With QRT_SIMULATE set, any process that loads the library works on the
// simulated machine: the program's own when it publishes its backends (see
// platform/backend_slot.h), else one the library installs in its own copy
// of the platform layers at the first call into it, and saves when it is
// unloaded.
//
// Not at load: a static constructor would run before the statics of the
// other files it uses may exist, and loading should not wait on a folder.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "component/frame/module.h"
#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "platform/scsi/scsi.h"
#include "sim/devices/simulated_backend.h"
#include "sim/machine/install.h"
#include "sim/scsi_targets/simulated_backend.h"

namespace osprey::frame {
namespace {

class LibrarySimulation {
 public:
  LibrarySimulation() {
    const char* setting = std::getenv(sim::kSimulateVariable);
    if (setting == nullptr || *setting == '\0' || platform::scsi::program_publishes_backends())
      return;
    const char* clock = std::getenv(sim::kSimulateClockVariable);
    if (clock != nullptr && std::string_view(clock) == "virtual")
      clock_scope_.emplace(clock_);
    try {
      installed_ = sim::install(setting);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "osprey: cannot use the simulation: %s\n", error.what());
      // A run that asked for a simulation never reaches the real disks:
      // it sees none.
      platform::scsi::set_backend(std::make_shared<platform::scsi::SimulatedBackend>());
      platform::devices::set_backend(
          std::make_shared<platform::devices::SimulatedBackend>(platform::devices::MachineFacts{}));
    }
  }

 private:
  // The pauses of a run on the virtual clock pass at once.
  platform::clock::VirtualClock clock_;
  std::optional<platform::clock::ScopedClock> clock_scope_;
  std::unique_ptr<sim::InstalledSimulation> installed_;
};

}  // namespace

void install_library_simulation() {
  // Destroyed before the statics its construction made, so it saves while
  // they still exist.
  static const LibrarySimulation simulation;
}

}  // namespace osprey::frame
