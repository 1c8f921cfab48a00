/*
 * Wraps an installed simulation only when sim::install_from_environment returns one. The
 * constructor may also make a virtual clock and an in-memory registry current, each through a
 * scope object held next to it, so member order decides teardown.
 */
#include "app/simulation_session.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "sim/machine/install.h"

namespace app {
namespace {

constexpr const char* kRegistryVariable = "QRT_REGISTRY";
constexpr const char* kRegistryInMemory = ":memory:";

}  // namespace

SimulationSession::SimulationSession(std::unique_ptr<sim::InstalledSimulation> installed)
    : installed_(std::move(installed)) {
  const char* clock = std::getenv(kSimulateClockVariable);
  // Only the exact value "virtual" switches the clock; any other value keeps the real one.
  if (clock != nullptr && std::string_view(clock) == "virtual") {
    clock_ = std::make_unique<platform::clock::VirtualClock>();
    clock_scope_ = std::make_unique<platform::clock::ScopedClock>(*clock_);
  }
  const char* registry = std::getenv(kRegistryVariable);
  // An empty QRT_REGISTRY counts as unset and also gives the in-memory registry.
  if (registry == nullptr || *registry == '\0') {
    registry_ = std::make_unique<platform::registry::Registry>(kRegistryInMemory);
    registry_scope_ = std::make_unique<platform::registry::ScopedRegistry>(*registry_);
  }
}

SimulationSession::~SimulationSession() = default;

bool SimulationSession::save(std::string& error) {
  return installed_->save(error);
}

std::unique_ptr<SimulationSession> SimulationSession::start(std::string& error) {
  // Cleared first, so a null result with an empty error means no simulation was asked for.
  error.clear();
  try {
    std::unique_ptr<sim::InstalledSimulation> installed = sim::install_from_environment();
    if (!installed)
      return nullptr;
    // std::make_unique cannot reach the private constructor, hence the explicit new; exceptions
    // from the constructor are reported through the same catch.
    return std::unique_ptr<SimulationSession>(new SimulationSession(std::move(installed)));
  } catch (const std::exception& e) {
    error = std::string("cannot use the simulation: ") + e.what();
    return nullptr;
  }
}

}  // namespace app
