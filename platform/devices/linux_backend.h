#pragma once
// Disks and volumes of this Linux machine (see docs/linux-devices.md):
// facts from sysfs and udev; a volume lock is an exclusive open of its block
// node, dismounting is umount2() of each of its mount points, rereading the
// partition table is BLKRRPART on the disk's block node, and removing a USB
// device writes its sysfs "remove" attribute.

#include <string>

#include "platform/devices/topology_backend.h"

namespace platform::devices {

inline constexpr const char* kMountTable = "/proc/self/mountinfo";

class LinuxBackend final : public TopologyBackend {
 public:
  explicit LinuxBackend(std::string mount_table = kMountTable)
      : mount_table_(std::move(mount_table)) {}

  uint32_t os_major_version() override { return 10; }

 protected:
  MachineFacts gather() override;
  std::unique_ptr<VolumeLock> acquire_lock(const DiskFacts& disk, const VolumeFacts& volume,
                                           int& error) override;
  int dismount(const DiskFacts& disk, const VolumeFacts& volume) override;
  int reread_partitions(const DiskFacts& disk) override;
  int remove(const UsbDeviceFacts& device) override;

 private:
  std::string mount_table_;
};

}  // namespace platform::devices
