#pragma once
// Runs this process against a simulated machine: its devices replace the
// platform backends (USB devices, and the SCSI targets behind their generic
// and block nodes; disks and volumes plug in here as their backends gain an
// override).

#include <memory>

#include "sim/machine/machine.h"
#include "sim/usb_bus/usb_bus.h"

namespace platform::scsi {
class SimulatedBackend;
}

namespace sim {

class InstalledSimulation {
 public:
  explicit InstalledSimulation(std::unique_ptr<Machine> machine);
  // Restores the real backends and saves the devices' state.
  ~InstalledSimulation();
  InstalledSimulation(const InstalledSimulation&) = delete;
  InstalledSimulation& operator=(const InstalledSimulation&) = delete;

  Machine& machine() { return *machine_; }
  UsbBus& usb_bus() { return *usb_bus_; }
  platform::scsi::SimulatedBackend& scsi() { return *scsi_; }

 private:
  std::unique_ptr<Machine> machine_;
  UsbBus* usb_bus_ = nullptr;  // owned by platform::usb while installed
  std::shared_ptr<platform::scsi::SimulatedBackend> scsi_;
};

// Null when QRT_SIMULATE is unset or empty. Throws std::runtime_error for a
// faulty simulation folder.
std::unique_ptr<InstalledSimulation> install_from_environment();
// For a --simulate[=DIR] option: "1" the default machine in memory, else a folder.
std::unique_ptr<InstalledSimulation> install(const std::string& setting);

}  // namespace sim
