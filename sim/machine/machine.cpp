/*
 * Builds a simulated machine from a scenario and checks it as it goes. The constructor first makes
 * sure no drive letter repeats across USB devices and SCSI disks. For each root hub it then
 * synthesises a hub device, checks bus numbers and ports, and walks the hub's tree depth-first in
 * port order through add_tree. add_tree assigns devnums and sysfs names and has make_models build
 * each device's models. load, in_memory and from_setting are the entry points, and load hands its
 * folder lock to the finished machine. save asks every device that has a save function to write
 * its state.
 */
#include "sim/machine/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "common/json/checked_reader.h"
#include "sim/machine/flash_drive_models.h"
#include "sim/machine/folder_files.h"
#include "sim/machine/state_files.h"

namespace sim {

using common::json::parse_json_bounded;

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kLinuxFoundation = 0x1D6B;

// bcd_usb 0x0300 or above gives a SuperSpeed hub with product 0x0003; anything lower gives a
// high-speed hub with 0x0002, e.g. 0x0310 takes the first branch and 0x0200 the second. The serial
// is the controller's PCI slot.
UsbDeviceSpec root_hub_spec(const RootHubSpec& hub, const std::string& pci_slot) {
  bool super = hub.bcd_usb >= 0x0300;
  UsbDeviceSpec spec;
  spec.model = "hub";
  spec.vendor_id = kLinuxFoundation;
  spec.product_id = super ? 0x0003 : 0x0002;
  spec.bcd_usb = hub.bcd_usb;
  spec.bcd_device = 0x0601;
  spec.device_class = 0x09;
  spec.speed = super ? UsbSpeed::kSuper : UsbSpeed::kHigh;
  spec.manufacturer = "Linux xhci-hcd";
  spec.product = "xHCI Host Controller";
  spec.serial = pci_slot;
  spec.interfaces = {{0x09, 0x00, 0x00, "hub"}};
  spec.ports = hub.ports;
  spec.hub_name = hub.hub_name;
  return spec;
}

// Recurses through the whole tree under one root hub, so an explicit devnum must be unique across
// the bus, not only among siblings. The constructor seeds `used` with 1, so a device asking for
// devnum 1 clashes with the root hub.
void collect_devnums(const std::vector<UsbDeviceSpec>& devices, std::vector<int>& used) {
  for (const auto& device : devices) {
    if (device.devnum) {
      if (std::find(used.begin(), used.end(), *device.devnum) != used.end()) {
        throw std::invalid_argument("devnum " + std::to_string(*device.devnum) +
                                    " is used twice on one bus");
      }
      used.push_back(*device.devnum);
    }
    collect_devnums(device.devices, used);
  }
}

// Checks only the direct children; add_tree calls it again for each deeper level. With ports 4,
// port 0 and port 5 both throw, as does a second device on port 2.
void check_ports(const std::vector<UsbDeviceSpec>& devices, int ports, const std::string& hub) {
  std::set<int> seen;
  for (const auto& device : devices) {
    if (device.port < 1 || device.port > ports) {
      throw std::invalid_argument(hub + " has no port " + std::to_string(device.port));
    }
    if (!seen.insert(device.port).second) {
      throw std::invalid_argument(hub + " port " + std::to_string(device.port) +
                                  " holds two devices");
    }
  }
}

void collect_letters(const ScsiSpec& scsi, std::set<std::string>& letters) {
  for (const VolumeSpec& volume : scsi.all_volumes()) {
    // Volumes with an empty letter are skipped, so any number of them may go without one.
    if (!volume.letter.empty() && !letters.insert(volume.letter).second) {
      throw std::invalid_argument("drive letter " + volume.letter + " is given twice");
    }
  }
}

void collect_letters(const std::vector<UsbDeviceSpec>& devices, std::set<std::string>& letters) {
  for (const auto& device : devices) {
    if (device.scsi) {
      collect_letters(*device.scsi, letters);
    }
    collect_letters(device.devices, letters);
  }
}

// Sorts a copy, leaving the scenario's order untouched. Callers run check_ports first, so ports
// are unique and the order is fully defined.
std::vector<UsbDeviceSpec> in_port_order(std::vector<UsbDeviceSpec> devices) {
  std::sort(devices.begin(), devices.end(),
            [](const UsbDeviceSpec& a, const UsbDeviceSpec& b) { return a.port < b.port; });
  return devices;
}

// Hands out the lowest free number from 1. Explicit devnums are collected before any are handed
// out, so automatic ones fill the gaps: with used {1, 3} the next two calls give 2, then 4.
int next_devnum(std::vector<int>& used) {
  int devnum = 1;
  while (std::find(used.begin(), used.end(), devnum) != used.end()) {
    ++devnum;
  }
  if (devnum > 127) {
    throw std::invalid_argument("more than 127 devices on one bus");
  }
  used.push_back(devnum);
  return devnum;
}

// Larger than any machine the bounds on buses, ports and devices allow.
constexpr size_t kMaxScenarioBytes = 16 << 20;

// Gives nullopt when read_regular_file yields nothing, which makes load write the default
// scenario. Parse and scenario errors are rethrown prefixed with the file's path.
std::optional<Scenario> read_scenario(const fs::path& file) {
  const std::optional<std::string> text = read_regular_file(file, kMaxScenarioBytes);
  if (!text)
    return std::nullopt;
  try {
    return scenario_from_json(parse_json_bounded(*text));
  } catch (const std::exception& error) {
    throw std::runtime_error(file.string() + ": " + error.what());
  }
}

// A state folder must be a folder the process can write, checked before
// anything runs so that a run cannot end with its results unsaved.
void check_state_folder(const fs::path& dir) {
  struct stat status {};
  // A path that cannot be stat'ed, such as a folder not made yet, passes. lstat does not follow
  // links, so a symlink counts as something in the way.
  if (::lstat(dir.c_str(), &status) != 0)
    return;
  if (!S_ISDIR(status.st_mode))
    throw std::runtime_error(dir.string() + ": is in the way of a state folder; remove it");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    throw std::runtime_error(dir.string() + ": state folder cannot be written");
}

}  // namespace

std::string MachineDevice::node() const {
  char text[32];
  std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", bus, devnum);
  return text;
}

std::vector<uint8_t> MachineDevice::descriptors() const {
  if (spec.descriptors)
    return *spec.descriptors;
  std::vector<uint8_t> bytes = models.usb->device_descriptor();
  const std::vector<uint8_t> configuration = models.usb->configuration_descriptor();
  bytes.insert(bytes.end(), configuration.begin(), configuration.end());
  return bytes;
}

Machine::Machine(Scenario scenario, std::optional<fs::path> folder, const ModelFactories& factories)
    : scenario_(std::move(scenario)), folder_(std::move(folder)) {
  // Letters are checked before any factory runs, so a repeated letter fails before any device
  // model is built.
  std::set<std::string> letters;
  for (const auto& controller : scenario_.host_controllers) {
    for (const auto& hub : controller.root_hubs) {
      collect_letters(hub.devices, letters);
    }
  }
  for (const ScsiSpec& disk : scenario_.scsi_disks) {
    collect_letters(disk, letters);
  }
  std::set<int> buses;
  for (const auto& controller : scenario_.host_controllers) {
    for (const auto& hub : controller.root_hubs) {
      // Bus numbers must be unique across all controllers, not just within one.
      if (!buses.insert(hub.bus).second) {
        throw std::invalid_argument("bus " + std::to_string(hub.bus) + " is given twice");
      }
      MachineDevice root;
      root.spec = root_hub_spec(hub, controller.pci_slot);
      root.root_hub = true;
      root.bus = hub.bus;
      root.devnum = 1;
      root.name = "usb" + std::to_string(hub.bus);
      root.pci_slot = controller.pci_slot;
      root.sysfs_path = "/devices/pci0000:00/" + controller.pci_slot + "/" + root.name;
      root.models = make_models(root.spec, root.name, factories);
      devices_.push_back(root);

      // Shared by the whole tree of this bus. Explicit devnums are reserved here, before add_tree
      // hands out automatic ones.
      std::vector<int> used{1};
      collect_devnums(hub.devices, used);
      check_ports(hub.devices, hub.ports, root.name);
      for (const auto& device : in_port_order(hub.devices)) {
        add_tree(device, root, used, factories);
      }
    }
  }
  // Built in the scenario's order; machine_facts pairs each model with scsi_disks by index.
  for (const ScsiSpec& disk : scenario_.scsi_disks) {
    scsi_disk_models_.push_back(scsi_disk_model(disk));
  }
}

void Machine::add_tree(const UsbDeviceSpec& spec, const MachineDevice& parent,
                       std::vector<int>& used, const ModelFactories& factories) {
  MachineDevice device;
  device.spec = spec;
  device.bus = parent.bus;
  device.devnum = spec.devnum ? *spec.devnum : next_devnum(used);
  device.port = spec.port;
  // Children of a root hub are named "bus-port", deeper devices "parent.port": port 2 under hub
  // "2-1" becomes "2-1.2".
  device.name = parent.root_hub ? std::to_string(parent.bus) + "-" + std::to_string(spec.port)
                                : parent.name + "." + std::to_string(spec.port);
  device.parent_name = parent.name;
  device.pci_slot = parent.pci_slot;
  device.sysfs_path = parent.sysfs_path + "/" + device.name;
  device.models = make_models(spec, device.name, factories);
  check_ports(spec.devices, spec.ports, device.name);
  // Pushed before its children are added, so parents always precede children in devices_.
  devices_.push_back(device);
  for (const auto& child : in_port_order(spec.devices)) {
    add_tree(child, device, used, factories);
  }
}

DeviceModels Machine::make_models(const UsbDeviceSpec& spec, const std::string& name,
                                  const ModelFactories& factories) {
  const ModelFactory* factory = factories.find(spec.model);
  if (factory == nullptr) {
    throw std::invalid_argument(name + ": unknown model \"" + spec.model + "\"");
  }
  StateDir state;
  if (folder_) {
    // Each device gets its own folder, e.g. DIR/state/2-1.2, and it must be writable before the
    // factory may use it.
    state = *folder_ / kStateFolder / name;
    check_state_folder(*state);
  }
  try {
    return (*factory)(spec, state);
  } catch (const StateFileError& error) {
    // StateFileError keeps its type so load can rethrow it without adding the scenario path. Other
    // errors become invalid_argument, which load prefixes with scenario.json's path.
    throw StateFileError("device " + name + ": " + error.what());
  } catch (const std::exception& error) {
    throw std::invalid_argument("device " + name + ": " + error.what());
  }
}

MachineDevice* Machine::find(uint16_t vendor_id, uint16_t product_id) {
  // Returns the first match in devices_ order, so among two devices with the same ids the one
  // nearer the root and lower in port order wins.
  for (auto& device : devices_) {
    if (device.spec.vendor_id == vendor_id && device.spec.product_id == product_id) {
      return &device;
    }
  }
  return nullptr;
}

MachineDevice* Machine::find_by_name(const std::string& name) {
  for (auto& device : devices_) {
    if (device.name == name) {
      return &device;
    }
  }
  return nullptr;
}

void Machine::save() {
  for (auto& device : devices_) {
    if (device.models.save) {
      device.models.save();
    }
  }
}

std::unique_ptr<Machine> Machine::load(const fs::path& dir, const ModelFactories& factories) {
  make_last_folder(dir);
  // Held until the machine is gone, so another process never sees the
  // state half saved nor saves over this one's changes.
  auto lock = std::make_unique<FolderLock>(dir);
  check_state_folder(dir);
  check_state_folder(dir / kStateFolder);
  const fs::path file = dir / kScenarioFile;
  std::optional<Scenario> scenario = read_scenario(file);
  if (!scenario) {
    scenario = default_scenario();
    write_file_atomically(file, scenario_to_json(*scenario).dump(2) + "\n");
  }
  std::unique_ptr<Machine> machine;
  try {
    // If construction throws, `lock` is destroyed here and the folder lock goes with it. Only a
    // machine that was fully built keeps it.
    machine.reset(new Machine(*scenario, dir, factories));
  } catch (const StateFileError&) {
    throw;  // names its own file
  } catch (const std::exception& error) {
    throw std::runtime_error(file.string() + ": " + error.what());
  }
  machine->lock_ = std::move(lock);
  return machine;
}

std::unique_ptr<Machine> Machine::in_memory(const Scenario& scenario,
                                            const ModelFactories& factories) {
  try {
    return std::unique_ptr<Machine>(new Machine(scenario, std::nullopt, factories));
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("simulated machine: ") + error.what());
  }
}

std::unique_ptr<Machine> Machine::from_setting(const std::string& setting,
                                               const ModelFactories& factories) {
  // Empty gives null, "1" the default scenario in memory, and any other text is taken as a folder
  // path.
  if (setting.empty()) {
    return nullptr;
  }
  if (setting == "1") {
    return in_memory(default_scenario(), factories);
  }
  return load(setting, factories);
}

std::unique_ptr<Machine> Machine::from_environment(const ModelFactories& factories) {
  const char* setting = std::getenv(kSimulateVariable);
  // An unset variable is handled like an empty one, giving null.
  return from_setting(setting ? setting : "", factories);
}

}  // namespace sim
