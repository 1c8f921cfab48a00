#pragma once
// The simulated machine that QRT_SIMULATE names, in place of the real
// devices for the life of the session; its state is saved at the end.

#include <memory>
#include <string>

namespace sim {
class InstalledSimulation;
}

namespace app {

class SimulationSession {
 public:
  // Null, with `error` empty, when no simulation is asked for; null with
  // `error` set when the simulation folder cannot be used.
  static std::unique_ptr<SimulationSession> start(std::string& error);
  ~SimulationSession();

 private:
  explicit SimulationSession(std::unique_ptr<sim::InstalledSimulation> installed);
  std::unique_ptr<sim::InstalledSimulation> installed_;
};

}  // namespace app
