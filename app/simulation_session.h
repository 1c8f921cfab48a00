#pragma once
// The simulated machine that QRT_SIMULATE names, in place of the real
// devices for the life of the session; its state is saved at the end.
// Its registry is empty and in memory unless QRT_REGISTRY names one, so a
// simulated run leaves the system's registry alone.
// With QRT_SIMULATE_CLOCK=virtual the session's pauses pass at once, so
// scripted runs and tests need not wait for a device that is not there.

#include <memory>
#include <string>

namespace platform::clock {
class ScopedClock;
class VirtualClock;
}  // namespace platform::clock

namespace platform::registry {
class Registry;
class ScopedRegistry;
}  // namespace platform::registry

namespace sim {
class InstalledSimulation;
}

namespace app {

inline constexpr const char* kSimulateClockVariable = "QRT_SIMULATE_CLOCK";

class SimulationSession {
 public:
  // Null, with `error` empty, when no simulation is asked for; null with
  // `error` set when the simulation folder cannot be used.
  static std::unique_ptr<SimulationSession> start(std::string& error);
  ~SimulationSession();

  // Saves the simulated devices' state; false with the reason in `error`.
  bool save(std::string& error);

 private:
  explicit SimulationSession(std::unique_ptr<sim::InstalledSimulation> installed);

  // Destroyed in reverse: the simulation saves its state, then the registry
  // and the clock go back.
  std::unique_ptr<platform::clock::VirtualClock> clock_;
  std::unique_ptr<platform::clock::ScopedClock> clock_scope_;
  std::unique_ptr<platform::registry::Registry> registry_;
  std::unique_ptr<platform::registry::ScopedRegistry> registry_scope_;
  std::unique_ptr<sim::InstalledSimulation> installed_;
};

}  // namespace app
