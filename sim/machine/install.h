#pragma once
// Runs this process against a simulated machine: its devices replace the
// platform backends: USB devices, the SCSI targets at their generic and disk
// nodes, and the disks, volumes and device tree.

#include <memory>
#include <string>

#include "sim/devices/simulated_backend.h"
#include "sim/machine/machine.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/usb_bus/usb_bus.h"

namespace sim {

class InstalledSimulation {
 public:
  explicit InstalledSimulation(std::unique_ptr<Machine> machine);
  // Restores the real backends and saves the devices' state (unless a
  // save() failed already); a failure is reported on standard error.
  ~InstalledSimulation();
  InstalledSimulation(const InstalledSimulation&) = delete;
  InstalledSimulation& operator=(const InstalledSimulation&) = delete;

  Machine& machine() { return *machine_; }
  UsbBus& usb_bus() { return *usb_bus_; }
  platform::scsi::SimulatedBackend& scsi() { return *scsi_; }
  platform::devices::SimulatedBackend& devices() { return *devices_; }
  // For a loader that installs them in its own copy of the platform layers.
  std::shared_ptr<platform::scsi::Backend> scsi_backend() const { return scsi_; }
  std::shared_ptr<platform::devices::Backend> devices_backend() const { return devices_; }

  // Saves the devices' state now, so a program can report a failure before
  // it ends; false with the reason in `error`.
  bool save(std::string& error);

 private:
  // A removed USB device leaves the bus, and its disks stop answering.
  void remove(const std::string& place);
  // A drive pulled out on the line: gone from the device tree as well.
  void unplug(const std::string& place);
  // The device's SCSI target, behind its line behaviour when it has one.
  std::shared_ptr<ScsiTargetModel> line_target(const MachineDevice& device);

  std::unique_ptr<Machine> machine_;
  UsbBus* usb_bus_ = nullptr;  // owned by platform::usb while installed
  std::shared_ptr<platform::scsi::SimulatedBackend> scsi_;
  std::shared_ptr<platform::devices::SimulatedBackend> devices_;
  bool save_failed_ = false;
};

// Null when QRT_SIMULATE is unset or empty. Throws std::runtime_error for a
// faulty simulation folder.
std::unique_ptr<InstalledSimulation> install_from_environment();
// For a --simulate[=DIR] option: "1" the default machine in memory, else a folder.
std::unique_ptr<InstalledSimulation> install(const std::string& setting);

}  // namespace sim
