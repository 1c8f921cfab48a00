// With QRT_SIMULATE set, any process that loads the library works on the
// simulated machine: the program's own when it publishes its backends (see
// platform/backend_slot.h), else one the simulation library beside this one
// starts at the first call into it, and saves when this one is unloaded.
//
// Not at load: a static constructor would run before the statics of the
// other files it uses may exist, and loading should not wait on a folder.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "component/frame/module.h"
#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "platform/files/dynamic_library.h"
#include "platform/scsi/scsi.h"
#include "platform/trace/trace.h"
#include "sim/library/simulation_library.h"

namespace osprey::frame {
namespace {

// On standard error as well: a client that asked for a simulation must learn
// why it has none even when it traces nothing.
void report(const std::string& text) {
  platform::trace::debug(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class LibrarySimulation {
 public:
  LibrarySimulation() {
    const char* setting = std::getenv(sim::kSimulateVariable);
    if (setting == nullptr || *setting == '\0' || platform::scsi::program_publishes_backends())
      return;
    ready_ = false;
    // Only beside this library: never another build's simulation.
    const std::string path = folder_of(module_path()) + "/" + sim::kSimulationLibrary;
    library_ = platform::files::DynamicLibrary::load(path, {});
    const auto start = library_.function<sim::StartSimulation>(sim::kStartSimulation);
    stop_ = library_.function<sim::StopSimulation>(sim::kStopSimulation);
    if (start == nullptr || stop_ == nullptr) {
      report("osprey: cannot use the simulation: " +
             (library_.loaded() ? path + ": not a simulation library" : library_.message()));
      return;
    }
    const char* clock = std::getenv(sim::kSimulateClockVariable);
    if (clock != nullptr && std::string_view(clock) == "virtual")
      clock_scope_.emplace(clock_);
    sim::SimulationBackends backends;
    simulation_ = start(setting, clock_scope_ ? &clock_ : nullptr, &backends);
    if (simulation_ == nullptr) {
      report("osprey: cannot start the simulation: out of memory");
      return;
    }
    // A faulty folder still gives backends: the run sees no disks, never the real ones.
    if (!backends.error.empty())
      report("osprey: cannot use the simulation: " + backends.error);
    platform::scsi::set_backend(std::move(backends.scsi));
    platform::devices::set_backend(std::move(backends.devices));
    ready_ = true;
  }

  ~LibrarySimulation() {
    if (simulation_ == nullptr)
      return;
    // The backends go back to the simulation library before it is unloaded.
    platform::devices::set_backend(nullptr);
    platform::scsi::set_backend(nullptr);
    stop_(simulation_);
  }

  LibrarySimulation(const LibrarySimulation&) = delete;
  LibrarySimulation& operator=(const LibrarySimulation&) = delete;

  bool ready() const { return ready_; }

 private:
  bool ready_ = true;
  // Declared before the rest, so it is unloaded last.
  platform::files::DynamicLibrary library_;
  sim::StopSimulation stop_ = nullptr;
  // The pauses of a run on the virtual clock pass at once.
  platform::clock::VirtualClock clock_;
  std::optional<platform::clock::ScopedClock> clock_scope_;
  void* simulation_ = nullptr;
};

}  // namespace

bool install_library_simulation() {
  // Destroyed before the statics its construction made, so it saves while
  // they still exist.
  static const LibrarySimulation simulation;
  return simulation.ready();
}

}  // namespace osprey::frame
