#pragma once
// A small simulated machine for the disk table tests: USB devices and their
// disks as devices-layer facts, the disks' SCSI targets behind their generic
// nodes, and a virtual clock. Tests add what they need, then install().

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/devices/devices.h"
#include "platform/devices/machine_facts.h"
#include "sim/core/scsi_target_model.h"
#include "sim/devices/simulated_backend.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/storage/flash_drive.h"

namespace discovery_test {

namespace devices = platform::devices;

// The interface name of add_flash_drive()'s disk.
inline constexpr char kFlashDiskName[] =
    "\\\\?\\usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// A disk of another maker: answers the standard commands, refuses the rest.
class PlainDisk final : public sim::ScsiTargetModel {
 public:
  explicit PlainDisk(std::string vendor) : vendor_(std::move(vendor)) {}
  sim::ScsiReply execute(std::span<const uint8_t> cdb, sim::ScsiDirection direction,
                         std::span<uint8_t> data, uint32_t timeout_seconds) override;

 private:
  std::string vendor_;
};

// A machine whose every device request fails with one errno value; open()
// hands out `opens_as` and close() records what it is given.
class StubDevices final : public devices::Backend {
 public:
  explicit StubDevices(int error) : error_(error) {}
  std::vector<devices::InterfaceEntry> interface_list(devices::InterfaceClass, size_t) override {
    return {};
  }
  devices::DevInst parent(devices::DevInst) override { return devices::kNoDevInst; }
  devices::DevInst first_child(devices::DevInst) override { return devices::kNoDevInst; }
  devices::DevInst next_sibling(devices::DevInst) override { return devices::kNoDevInst; }
  std::vector<std::string> hardware_ids(devices::DevInst) override { return {}; }
  devices::EjectResult eject(devices::DevInst) override { return {}; }
  uint32_t logical_drives() override { return 0; }
  std::vector<std::string> volume_names(size_t) override { return {}; }
  std::vector<devices::MountedDevice> mounted_devices(size_t) override { return {}; }
  devices::Handle open(const std::string&) override { return opens_as; }
  void close(devices::Handle handle) override { closed.push_back(handle); }
  devices::Result<devices::StorageDeviceNumber> device_number(devices::Handle) override {
    return {{}, error_};
  }
  devices::Result<std::vector<devices::DiskExtent>> disk_extents(devices::Handle) override {
    return {{}, error_};
  }
  devices::Result<devices::DriveLayout> drive_layout(devices::Handle) override {
    return {{}, error_};
  }
  int lock_volume(devices::Handle) override { return error_; }
  int unlock_volume(devices::Handle) override { return error_; }
  int dismount_volume(devices::Handle) override { return error_; }
  int update_disk_properties(devices::Handle) override { return error_; }
  uint32_t os_major_version() override { return 10; }
  devices::Handle open_hub(const std::string&) override {
    errno = error_;
    return devices::kInvalidHandle;
  }
  void close_hub(devices::Handle) override {}
  int hub_request(devices::Handle, uint32_t, const std::vector<uint8_t>&, std::vector<uint8_t>&,
                  uint32_t& returned) override {
    returned = 0;
    return error_;
  }
  std::vector<devices::UsbEnumKey> usb_enum_keys() override { return {}; }
  std::vector<devices::DiskLocation> disk_locations() override { return {}; }

  devices::Handle opens_as = devices::kInvalidHandle;
  std::vector<devices::Handle> closed;

 private:
  int error_;
};

class SimulatedDisks {
 public:
  SimulatedDisks();

  // A USB mass-storage device on port `port` of the SuperSpeed root hub,
  // with its serial number. Returns its place.
  std::string add_usb_device(int port, uint16_t vendor_id, uint16_t product_id,
                             const std::string& serial, uint32_t eject_veto = devices::kVetoNone);
  // A disk of that device with its target at /dev/sg<number>; letter 0 gives
  // a disk without a volume. Returns the facts to adjust before install().
  devices::DiskFacts& add_disk(const std::string& usb_place, uint32_t number,
                               std::shared_ptr<sim::ScsiTargetModel> target, char letter,
                               devices::StorageType type = devices::StorageType::kDisk,
                               unsigned lun = 0);
  // The flash drive of the default machine: 0x1209:0x0001, serial
  // 0123456789AB, one mounted volume at E.
  std::shared_ptr<sim::storage::FlashDrive> add_flash_drive(int port = 2);

  void install(uint32_t os_major_version = 10);

  devices::SimulatedBackend& backend() { return *backend_; }
  platform::clock::VirtualClock& clock() { return clock_; }
  devices::MachineFacts& facts() { return facts_; }

 private:
  devices::MachineFacts facts_;
  platform::clock::VirtualClock clock_;
  platform::clock::ScopedClock scoped_clock_{clock_};
  std::shared_ptr<platform::scsi::SimulatedBackend> scsi_ =
      std::make_shared<platform::scsi::SimulatedBackend>();
  platform::scsi::ScopedBackend scoped_scsi_{scsi_};
  std::shared_ptr<devices::SimulatedBackend> backend_;
  std::optional<devices::ScopedBackend> scoped_devices_;
};

}  // namespace discovery_test
