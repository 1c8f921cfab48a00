// The two exports of libosprey-sim.so; everything else in it stays hidden.

#include "sim/library/simulation_library.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "sim/machine/install.h"

namespace sim {
namespace {

class LoadedSimulation {
 public:
  LoadedSimulation(const char* setting, platform::clock::Clock* clock,
                   SimulationBackends& backends) {
    if (clock != nullptr)
      clock_scope_.emplace(*clock);
    try {
      installed_ = install(setting);
    } catch (const std::exception& error) {
      backends.error = error.what();
    }
    if (installed_) {
      backends.scsi = installed_->scsi_backend();
      backends.devices = installed_->devices_backend();
    } else {
      backends.scsi = std::make_shared<platform::scsi::SimulatedBackend>();
      backends.devices =
          std::make_shared<platform::devices::SimulatedBackend>(platform::devices::MachineFacts{});
    }
  }

 private:
  // Declared first: the simulation saves while the loader's clock is still in force.
  std::optional<platform::clock::ScopedClock> clock_scope_;
  std::unique_ptr<InstalledSimulation> installed_;
};

}  // namespace
}  // namespace sim

#define SIMULATION_EXPORT extern "C" __attribute__((visibility("default")))

SIMULATION_EXPORT void* qrt_simulation_start(const char* setting, platform::clock::Clock* clock,
                                             sim::SimulationBackends* backends) {
  try {
    return new sim::LoadedSimulation(setting, clock, *backends);
  } catch (...) {  // nothing may cross the library boundary
    return nullptr;
  }
}

SIMULATION_EXPORT void qrt_simulation_stop(void* simulation) {
  delete static_cast<sim::LoadedSimulation*>(simulation);
}
