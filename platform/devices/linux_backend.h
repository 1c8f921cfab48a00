#pragma once
// Disks and volumes of this Linux machine: USB and SCSI disks from sysfs and
// udev, volumes from their partitions and the mount table.

#include "platform/devices/simulated_backend.h"

namespace platform::devices {

// Skeleton until the sysfs scan is in: a machine with no disks.
class LinuxBackend final : public Backend {
 public:
  LinuxBackend() : empty_(MachineFacts{}) {}
  std::vector<InterfaceEntry> interface_list(InterfaceClass c, size_t l) override {
    return empty_.interface_list(c, l);
  }
  DevInst parent(DevInst n) override { return empty_.parent(n); }
  DevInst first_child(DevInst n) override { return empty_.first_child(n); }
  DevInst next_sibling(DevInst n) override { return empty_.next_sibling(n); }
  std::vector<std::string> hardware_ids(DevInst n) override { return empty_.hardware_ids(n); }
  EjectResult eject(DevInst n) override { return empty_.eject(n); }
  uint32_t logical_drives() override { return empty_.logical_drives(); }
  std::vector<std::string> volume_names(size_t l) override { return empty_.volume_names(l); }
  std::vector<MountedDevice> mounted_devices(size_t l) override {
    return empty_.mounted_devices(l);
  }
  Handle open(const std::string& n) override { return empty_.open(n); }
  void close(Handle h) override { empty_.close(h); }
  Result<StorageDeviceNumber> device_number(Handle h) override { return empty_.device_number(h); }
  Result<std::vector<DiskExtent>> disk_extents(Handle h) override { return empty_.disk_extents(h); }
  Result<DriveLayout> drive_layout(Handle h) override { return empty_.drive_layout(h); }
  int lock_volume(Handle h) override { return empty_.lock_volume(h); }
  int unlock_volume(Handle h) override { return empty_.unlock_volume(h); }
  int dismount_volume(Handle h) override { return empty_.dismount_volume(h); }
  int update_disk_properties(Handle h) override { return empty_.update_disk_properties(h); }
  uint32_t os_major_version() override { return 10; }

 private:
  SimulatedBackend empty_;
};

}  // namespace platform::devices
