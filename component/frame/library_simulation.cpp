// With QRT_SIMULATE set, any process that loads the library works on the
// simulated machine: the program's own when it publishes its backends (see
// platform/backend_slot.h), else one the library installs in its own copy
// of the platform layers when it is loaded, and saves when it is unloaded.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/devices/devices.h"
#include "platform/scsi/scsi.h"
#include "sim/devices/simulated_backend.h"
#include "sim/machine/install.h"
#include "sim/scsi_targets/simulated_backend.h"

namespace {

class LibrarySimulation {
 public:
  LibrarySimulation() {
    const char* setting = std::getenv(sim::kSimulateVariable);
    if (setting == nullptr || *setting == '\0' || platform::scsi::program_publishes_backends())
      return;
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
  std::unique_ptr<sim::InstalledSimulation> installed_;
};

const LibrarySimulation library_simulation;

}  // namespace
