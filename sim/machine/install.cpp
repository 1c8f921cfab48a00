#include "sim/machine/install.h"

#include <cstdlib>

#include "platform/scsi/simulated_backend.h"

namespace sim {

InstalledSimulation::InstalledSimulation(std::unique_ptr<Machine> machine)
    : machine_(std::move(machine)) {
  auto bus = std::make_unique<UsbBus>();
  // Transfers are not recorded: a whole program may run against the bus.
  bus->set_recording(false);
  for (const auto& device : machine_->devices()) {
    bus->attach(device.bus, device.devnum, device.models.usb);
  }
  usb_bus_ = bus.get();
  platform::usb::set_backend(std::move(bus));

  scsi_ = std::make_shared<platform::scsi::SimulatedBackend>();
  for (const auto& device : machine_->devices()) {
    if (!device.models.scsi || !device.spec.scsi)
      continue;
    for (const std::string& node : {device.spec.scsi->generic_node, device.spec.scsi->block_node}) {
      if (!node.empty())
        scsi_->attach("/dev/" + node, device.models.scsi);
    }
  }
  platform::scsi::set_backend(scsi_);
}

InstalledSimulation::~InstalledSimulation() {
  platform::scsi::set_backend(nullptr);
  platform::usb::set_backend(nullptr);
  machine_->save();
}

std::unique_ptr<InstalledSimulation> install(const std::string& setting) {
  auto machine = Machine::from_setting(setting);
  if (!machine) {
    return nullptr;
  }
  return std::make_unique<InstalledSimulation>(std::move(machine));
}

std::unique_ptr<InstalledSimulation> install_from_environment() {
  const char* setting = std::getenv(kSimulateVariable);
  return install(setting != nullptr ? setting : "");
}

}  // namespace sim
