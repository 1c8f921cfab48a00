#include "sim/machine/install.h"

#include <cstdlib>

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
  // SCSI targets (device.models.scsi) join here once platform/scsi takes a
  // backend; disks and volumes after them.
}

InstalledSimulation::~InstalledSimulation() {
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
