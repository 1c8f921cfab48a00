#pragma once
// The part of a backend that both machines share: lists, tree, names and
// open handles come from a Topology of the facts the backend gathers; only
// gathering and the four actions that change the machine (lock, dismount,
// reread the partition table, remove a USB device) differ.
//
// The facts are gathered again when a scan starts (interface and volume
// lists, logical drives, MountedDevices), before every action, and when a
// name is not known; node numbers stay the same meanwhile. While a hold is
// in force a scan start reuses the facts the hold first gathered.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/devices/devices.h"
#include "platform/devices/hub_answers.h"
#include "platform/devices/topology.h"

namespace platform::devices {

// Holds a volume locked until destroyed.
class VolumeLock {
 public:
  virtual ~VolumeLock() = default;
};

class TopologyBackend : public Backend {
 public:
  std::vector<InterfaceEntry> interface_list(InterfaceClass interface_class, size_t limit) final;
  DevInst parent(DevInst node) final;
  DevInst first_child(DevInst node) final;
  DevInst next_sibling(DevInst node) final;
  std::vector<std::string> hardware_ids(DevInst node) final;
  EjectResult eject(DevInst node) final;
  uint32_t logical_drives() final;
  std::vector<std::string> volume_names(size_t limit) final;
  std::vector<MountedDevice> mounted_devices(size_t limit) final;
  Handle open(const std::string& name) final;
  void close(Handle handle) final;
  Result<StorageDeviceNumber> device_number(Handle handle) final;
  Result<std::vector<DiskExtent>> disk_extents(Handle handle) final;
  Result<DriveLayout> drive_layout(Handle handle) final;
  int lock_volume(Handle handle) final;
  int unlock_volume(Handle handle) final;
  int dismount_volume(Handle handle) final;
  int update_disk_properties(Handle handle) final;
  Handle open_hub(const std::string& name) final;
  void close_hub(Handle handle) final;
  int hub_request(Handle handle, uint32_t code, const std::vector<uint8_t>& input,
                  std::vector<uint8_t>& answer, uint32_t& returned) final;
  std::vector<UsbEnumKey> usb_enum_keys() final;
  std::vector<DiskLocation> disk_locations() final;
  void hold_topology() final;
  void release_topology() final;

 protected:
  virtual MachineFacts gather() = 0;
  // Null with the error when the volume cannot be locked.
  virtual std::unique_ptr<VolumeLock> acquire_lock(const DiskFacts& disk, const VolumeFacts& volume,
                                                   int& error) = 0;
  virtual int dismount(const DiskFacts& disk, const VolumeFacts& volume) = 0;
  virtual int reread_partitions(const DiskFacts& disk) = 0;
  // Only called when nothing vetoes the removal.
  virtual int remove(const UsbDeviceFacts& device) = 0;
  // May fail a hub request or shorten its answer (the simulator's faults).
  // `hub` is the hub's sysfs name or the host controller's PCI slot.
  virtual int hub_fault(const std::string& /*hub*/, uint32_t /*code*/, uint32_t /*port*/,
                        uint32_t& /*returned*/) {
    return 0;
  }
  // Told of every hub request once it is answered (error 0) or failed.
  virtual void hub_requested(const std::string& /*hub*/, uint32_t /*code*/,
                             const std::vector<uint8_t>& /*input*/, int /*error*/) {}

 private:
  // Hub handles lie far above any file descriptor.
  static constexpr intptr_t kFirstHubHandle = intptr_t{1} << 30;

  struct OpenObject {
    OpenTarget target;
    std::unique_ptr<VolumeLock> lock;
  };

  const Topology& topology();  // gathers when there is none yet
  const Topology& refresh();
  // A scan's start: refresh(), except once a hold has gathered.
  const Topology& scan_start();
  // What a handle was opened on, found in the current facts; `error` is
  // EBADF for an unknown handle, ENOTTY for a disk when a volume is wanted,
  // ENODEV when the disk or volume is gone.
  struct Opened {
    OpenObject* object = nullptr;
    const DiskFacts* disk = nullptr;
    const VolumeFacts* volume = nullptr;  // set for volume handles
    int error = 0;
  };
  OpenObject* object(Handle handle);
  Opened opened(Handle handle, bool volume_only);
  std::optional<EjectResult> veto(const UsbDeviceFacts& device);
  int reread_releasing_own_locks(const DiskFacts& disk);

  std::mutex mutex_;
  std::shared_ptr<const Topology> topology_;  // the latest reading
  // A hold is the holding thread's own: another thread's lists read anew.
  struct Held {
    unsigned depth = 0;
    std::shared_ptr<const Topology> reading;  // taken during the hold
  };
  std::map<std::thread::id, Held> holds_;
  // This thread's reading while it holds one; null otherwise.
  const Topology* held_reading() const;
  std::map<int, OpenObject> open_;  // by file descriptor
  std::map<intptr_t, HubTarget> hubs_open_;
  intptr_t next_hub_handle_ = kFirstHubHandle;
};

}  // namespace platform::devices
