#pragma once
// A simulated machine: the scenario's USB tree with a model behind every
// device. Loaded from a simulation folder (state persists there) or built
// in memory.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/library/simulation_library.h"
#include "sim/machine/folder_files.h"
#include "sim/machine/model_factories.h"
#include "sim/machine/scenario.h"

namespace sim {

inline constexpr const char* kScenarioFile = "scenario.json";
inline constexpr const char* kStateFolder = "state";

struct MachineDevice {
  UsbDeviceSpec spec;  // root hubs get a synthesised one
  bool root_hub = false;
  int bus = 0;
  int devnum = 0;
  int port = 0;             // on the parent; 0 for a root hub
  std::string name;         // sysfs name: "usb1", "1-2", "2-1.2"
  std::string sysfs_path;   // "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.2"
  std::string parent_name;  // empty for a root hub
  std::string pci_slot;
  DeviceModels models;

  // "/dev/bus/usb/001/002"
  std::string node() const;
  // The device descriptor and the configuration, as sysfs "descriptors"
  // holds them; the scenario's own bytes when it gives them.
  std::vector<uint8_t> descriptors() const;
};

class Machine {
 public:
  // Reads DIR/scenario.json, writing the default machine there when it is
  // missing, and the devices' state under DIR/state. Throws
  // std::runtime_error with a message naming the file and the fault. The
  // machine holds the folder's lock while it lives: another process loading
  // the folder waits for it.
  static std::unique_ptr<Machine> load(const std::filesystem::path& dir,
                                       const ModelFactories& factories = default_model_factories());
  // Nothing is read or written.
  static std::unique_ptr<Machine> in_memory(
      const Scenario& scenario = default_scenario(),
      const ModelFactories& factories = default_model_factories());
  // QRT_SIMULATE: unset or empty gives null (no simulation), "1" the
  // default machine in memory, anything else a simulation folder.
  static std::unique_ptr<Machine> from_environment(
      const ModelFactories& factories = default_model_factories());
  static std::unique_ptr<Machine> from_setting(
      const std::string& setting, const ModelFactories& factories = default_model_factories());

  const Scenario& scenario() const { return scenario_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

  // Root hubs first of their bus, then the devices in port order, parents
  // before children.
  std::vector<MachineDevice>& devices() { return devices_; }
  const std::vector<MachineDevice>& devices() const { return devices_; }
  // The SCSI targets of the scenario's scsi_disks, in the same order.
  const std::vector<std::shared_ptr<ScsiTargetModel>>& scsi_disk_models() const {
    return scsi_disk_models_;
  }
  MachineDevice* find(uint16_t vendor_id, uint16_t product_id);
  MachineDevice* find_by_name(const std::string& name);

  // Writes the state of every device whose state changed into the folder;
  // nothing for in-memory machines. Throws std::runtime_error.
  void save();

 private:
  Machine(Scenario scenario, std::optional<std::filesystem::path> folder,
          const ModelFactories& factories);
  void add_tree(const UsbDeviceSpec& spec, const MachineDevice& parent, std::vector<int>& used,
                const ModelFactories& factories);
  DeviceModels make_models(const UsbDeviceSpec& spec, const std::string& name,
                           const ModelFactories& factories);

  Scenario scenario_;
  std::optional<std::filesystem::path> folder_;
  std::vector<MachineDevice> devices_;
  std::vector<std::shared_ptr<ScsiTargetModel>> scsi_disk_models_;
  std::unique_ptr<FolderLock> lock_;
};

}  // namespace sim
