#pragma once
// The simulated machine as a library of its own (libosprey-sim.so), so that
// the component carries no simulator code: the component loads it from its
// own folder only when QRT_SIMULATE asks for a simulation and no program
// lends it one (see platform/backend_slot.h).
//
// The library keeps its own copy of the platform layers; the loader installs
// the backends it hands out in the loader's copy.

#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "platform/scsi/scsi.h"

namespace sim {

inline constexpr const char* kSimulateVariable = "QRT_SIMULATE";
// "virtual": a simulated run's pauses and modelled times pass at once.
inline constexpr const char* kSimulateClockVariable = "QRT_SIMULATE_CLOCK";

inline constexpr char kSimulationLibrary[] = "libosprey-sim.so";
inline constexpr char kStartSimulation[] = "qrt_simulation_start";
inline constexpr char kStopSimulation[] = "qrt_simulation_stop";

struct SimulationBackends {
  std::shared_ptr<platform::scsi::Backend> scsi;
  std::shared_ptr<platform::devices::Backend> devices;
  // Why the machine asked for could not be set up; the backends then hold
  // no device, so the run never reaches the real disks.
  std::string error;
};

// Starts the machine `setting` names ("1": the default machine in memory,
// else a simulation folder). `clock`, when not null, is the loader's clock,
// which the simulated devices then keep to too. Null only when out of memory.
using StartSimulation = void* (*)(const char* setting, platform::clock::Clock* clock,
                                  SimulationBackends* backends);
// Saves the devices' state and ends the simulation.
using StopSimulation = void (*)(void* simulation);

}  // namespace sim
