/*
 * Puts a Machine in place of the platform backends. The constructor attaches each USB device to a
 * new bus and each disk to the simulated SCSI backend, then installs the bus, SCSI and devices
 * backends; the destructor uninstalls them and saves the state. Unplugging or removing a device
 * place detaches every device at or below it, through callbacks registered here.
 */
#include "sim/machine/install.h"

#include <cstdio>
#include <cstdlib>

#include "sim/machine/hub_faults.h"
#include "sim/machine/line_drive.h"
#include "sim/machine/machine_disks.h"

namespace sim {
namespace {

void attach_disk(platform::scsi::SimulatedBackend& scsi, const ScsiSpec& spec,
                 const std::shared_ptr<ScsiTargetModel>& target) {
  // One target answers at both the generic node and the block node of the disk.
  scsi.attach("/dev/" + spec.generic_node, target);
  scsi.attach("/dev/" + spec.block_node, target);
}

}  // namespace

InstalledSimulation::InstalledSimulation(std::unique_ptr<Machine> machine)
    : machine_(std::move(machine)),
      scsi_(std::make_shared<platform::scsi::SimulatedBackend>()),
      devices_(std::make_shared<platform::devices::SimulatedBackend>(machine_facts(*machine_))) {
  auto bus = std::make_unique<UsbBus>();
  // Transfers are not recorded: a whole program may run against the bus.
  bus->set_recording(false);
  for (const auto& device : machine_->devices()) {
    bus->attach(device.bus, device.devnum, device.models.usb);
    if (device.spec.scsi && device.models.scsi) {
      attach_disk(*scsi_, *device.spec.scsi, line_target(device));
    }
  }
  const auto& scsi_disks = machine_->scenario().scsi_disks;
  // Scenario SCSI disks and scsi_disk_models() are paired by index.
  for (size_t i = 0; i < scsi_disks.size(); ++i) {
    attach_disk(*scsi_, scsi_disks[i], machine_->scsi_disk_models()[i]);
  }
  // The raw pointer is taken before the bus is moved into platform::usb.
  usb_bus_ = bus.get();
  platform::usb::set_backend(std::move(bus));
  platform::scsi::set_backend(scsi_);
  devices_->on_removed([this](const std::string& place) { remove(place); });
  devices_->set_hub_faults(HubFaults(machine_->scenario().hub_faults));
  platform::devices::set_backend(devices_);
}

InstalledSimulation::~InstalledSimulation() {
  // The backends are uninstalled, and the removal callback that captures this is cleared, before
  // the state is saved.
  platform::devices::set_backend(nullptr);
  platform::scsi::set_backend(nullptr);
  platform::usb::set_backend(nullptr);
  devices_->on_removed(nullptr);
  std::string error;
  if (!save_failed_ && !save(error))
    std::fprintf(stderr, "simulation: %s\n", error.c_str());
}

bool InstalledSimulation::save(std::string& error) {
  try {
    machine_->save();
    return true;
  } catch (const std::exception& failure) {
    // Marks the failure so the destructor does not try to save again.
    save_failed_ = true;
    error = std::string("the devices' state was not saved: ") + failure.what();
    return false;
  }
}

std::shared_ptr<ScsiTargetModel> InstalledSimulation::line_target(const MachineDevice& device) {
  const std::string place = device.sysfs_path;
  return sim::line_target(device.models.scsi, device.spec.line, [this, place] { unplug(place); });
}

void InstalledSimulation::unplug(const std::string& place) {
  const auto within = [&place](const std::string& each) {
    // The "/" keeps a sibling from matching: place "a/b" covers "a/b/c" but not "a/bc".
    return each == place || each.starts_with(place + "/");
  };
  devices_->change([&](platform::devices::MachineFacts& facts) {
    std::erase_if(facts.usb_devices, [&](const auto& usb) { return within(usb.place); });
    std::erase_if(facts.disks, [&](const auto& disk) { return within(disk.usb_place); });
  });
  remove(place);
}

void InstalledSimulation::remove(const std::string& place) {
  for (const auto& device : machine_->devices()) {
    if (device.sysfs_path != place && !device.sysfs_path.starts_with(place + "/")) {
      continue;
    }
    usb_bus_->detach(*device.models.usb);
    if (device.spec.scsi) {
      scsi_->detach("/dev/" + device.spec.scsi->generic_node);
      scsi_->detach("/dev/" + device.spec.scsi->block_node);
    }
  }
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
