#include "app/simulation_session.h"

#include <cstdlib>

namespace sim {
class InstalledSimulation {};
}  // namespace sim

namespace app {

SimulationSession::SimulationSession(std::unique_ptr<sim::InstalledSimulation> installed)
    : installed_(std::move(installed)) {}

SimulationSession::~SimulationSession() = default;

std::unique_ptr<SimulationSession> SimulationSession::start(std::string& error) {
  const char* setting = std::getenv("QRT_SIMULATE");
  error = setting && *setting ? "this build cannot simulate yet" : "";
  return nullptr;
}

}  // namespace app
