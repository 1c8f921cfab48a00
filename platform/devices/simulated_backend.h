#pragma once
// Disks, volumes and the device tree of a simulated machine, given as facts
// (sim/machine builds them from a scenario; tests may build their own).
// Opening a disk or volume opens its generic node through platform/scsi, so
// the SCSI targets attached there answer the pass-through requests.

#include <functional>
#include <mutex>
#include <string>

#include "platform/devices/devices.h"
#include "platform/devices/machine_facts.h"

namespace platform::devices {

class SimulatedBackend final : public Backend {
 public:
  explicit SimulatedBackend(MachineFacts facts, uint32_t os_major_version = 10);

  // Called with the place of a USB device after it was ejected, so the
  // machine can take its SCSI targets away.
  void on_ejected(std::function<void(const std::string& place)> handler);

  std::vector<InterfaceEntry> interface_list(InterfaceClass interface_class, size_t limit) override;
  DevInst parent(DevInst node) override;
  DevInst first_child(DevInst node) override;
  DevInst next_sibling(DevInst node) override;
  std::vector<std::string> hardware_ids(DevInst node) override;
  EjectResult eject(DevInst node) override;
  uint32_t logical_drives() override;
  std::vector<std::string> volume_names(size_t limit) override;
  std::vector<MountedDevice> mounted_devices(size_t limit) override;
  Handle open(const std::string& name) override;
  void close(Handle handle) override;
  Result<StorageDeviceNumber> device_number(Handle handle) override;
  Result<std::vector<DiskExtent>> disk_extents(Handle handle) override;
  Result<DriveLayout> drive_layout(Handle handle) override;
  int lock_volume(Handle handle) override;
  int unlock_volume(Handle handle) override;
  int dismount_volume(Handle handle) override;
  int update_disk_properties(Handle handle) override;
  uint32_t os_major_version() override;

 private:
  std::mutex mutex_;
  MachineFacts facts_;
  uint32_t os_major_version_;
  std::function<void(const std::string&)> ejected_;
};

}  // namespace platform::devices
