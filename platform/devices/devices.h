#pragma once
// Disks, volumes and the device tree, as the discovery code asks for them:
// device interface lists by class, device nodes with parent, child, sibling,
// hardware identifiers and eject, logical drives, volumes and the requests
// sent to an open disk or volume.
//
// Names have the platform's shapes (see device_names.h). A handle from
// open_device() is a SCSI handle (platform/scsi): pass-through requests go
// straight to it. Close it with close_device(), which also forgets what the
// handle was opened on.
//
// Errors are errno values; 0 is success.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/hub_requests.h"
#include "platform/scoped_backend.h"
#include "platform/scsi/scsi.h"

namespace platform::devices {

using Handle = platform::scsi::Handle;
using platform::scsi::kInvalidHandle;

// A device node. Stable for as long as the device stays where it is, also
// from one process to the next; 0 means "none".
using DevInst = uint32_t;
inline constexpr DevInst kNoDevInst = 0;

enum class InterfaceClass { kDisk, kUsbDevice, kVolume, kHub, kHostController };

struct InterfaceEntry {
  std::string path;  // e.g. "\\?\usbstor#disk&ven_qrt&...#{53f56307-...}"
  DevInst devinst = kNoDevInst;
};

// Configuration results, with the platform's values.
inline constexpr uint32_t kCrSuccess = 0x00;
inline constexpr uint32_t kCrNoSuchDevnode = 0x0D;
inline constexpr uint32_t kCrFailure = 0x13;
inline constexpr uint32_t kCrRemoveVetoed = 0x17;
inline constexpr uint32_t kCrAccessDenied = 0x33;

// Veto types, with the platform's values; 0 is "not vetoed".
inline constexpr uint32_t kVetoNone = 0;
inline constexpr uint32_t kVetoOutstandingOpen = 5;
inline constexpr uint32_t kVetoDevice = 6;
inline constexpr uint32_t kVetoInsufficientRights = 12;

struct EjectResult {
  uint32_t config_result = kCrFailure;
  uint32_t veto_type = kVetoNone;
  std::string veto_name;  // what refused, e.g. a mounted volume's node

  bool ejected() const { return config_result == kCrSuccess && veto_type == kVetoNone; }
};

// Device types of a storage device number, with the platform's values.
inline constexpr uint32_t kFileDeviceCdRom = 0x02;
inline constexpr uint32_t kFileDeviceDisk = 0x07;

struct StorageDeviceNumber {
  uint32_t device_type = kFileDeviceDisk;
  uint32_t device_number = 0;     // the disk's number, as in disk extents
  uint32_t partition_number = 0;  // 0 for the whole disk
};

struct DiskExtent {
  uint32_t disk_number = 0;
  uint64_t starting_offset = 0;  // bytes
  uint64_t length = 0;           // bytes
};

enum class PartitionStyle : uint32_t { kMbr = 0, kGpt = 1, kRaw = 2 };

struct PartitionEntry {
  uint32_t number = 0;  // from 1
  uint64_t starting_offset = 0;
  uint64_t length = 0;
};

struct DriveLayout {
  PartitionStyle style = PartitionStyle::kRaw;
  uint32_t mbr_signature = 0;  // MBR disks only
  std::vector<PartitionEntry> partitions;
};

template <typename T>
struct Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

// One value of HKLM\SYSTEM\MountedDevices: "\DosDevices\E:" or
// "\??\Volume{...}" and its binary data.
struct MountedDevice {
  std::string name;
  std::vector<uint8_t> data;
};

// Where a disk lies on this machine, for people who pick one by its node,
// its serial number or its USB port.
struct DiskLocation {
  std::string interface_name;  // as in interface_list(kDisk)
  std::string generic_node;    // "/dev/sg0"; empty when none
  std::string block_node;      // "/dev/sdb"; empty when none
  std::string port;            // the USB device's place, "2-1.2"; empty when none
  std::string serial;          // the USB device's serial number; empty when none
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Present devices only, at most `limit` entries, in a stable order.
  virtual std::vector<InterfaceEntry> interface_list(InterfaceClass interface_class,
                                                     size_t limit) = 0;

  virtual DevInst parent(DevInst node) = 0;
  virtual DevInst first_child(DevInst node) = 0;
  virtual DevInst next_sibling(DevInst node) = 0;
  // Most specific first; empty for a node without any or an unknown node.
  virtual std::vector<std::string> hardware_ids(DevInst node) = 0;
  // Safe removal of the node (a USB device): vetoed while a volume on it is
  // in use.
  virtual EjectResult eject(DevInst node) = 0;

  // Bit 0 is A:, bit 2 is C:.
  virtual uint32_t logical_drives() = 0;
  // "\\?\Volume{...}\" names, at most `limit`.
  virtual std::vector<std::string> volume_names(size_t limit) = 0;
  // At most `limit` values.
  virtual std::vector<MountedDevice> mounted_devices(size_t limit) = 0;

  // Opens a disk or volume by a disk or CD-ROM interface name, "\\.\E:" or
  // "\\?\Volume{...}" (no trailing backslash). kInvalidHandle with errno set
  // when the name is unknown or the node cannot be opened.
  virtual Handle open(const std::string& name) = 0;
  virtual void close(Handle handle) = 0;

  virtual Result<StorageDeviceNumber> device_number(Handle handle) = 0;
  // Volume handles only.
  virtual Result<std::vector<DiskExtent>> disk_extents(Handle handle) = 0;
  virtual Result<DriveLayout> drive_layout(Handle handle) = 0;
  // Volume handles only. Lock keeps everyone else off the volume until
  // unlock or close.
  virtual int lock_volume(Handle handle) = 0;
  virtual int unlock_volume(Handle handle) = 0;
  virtual int dismount_volume(Handle handle) = 0;
  // Rereads the partition table of the disk the handle lies on.
  virtual int update_disk_properties(Handle handle) = 0;

  virtual uint32_t os_major_version() = 0;

  // Hubs and host controllers, by a hub or host controller interface name
  // with "\\?\" or "\\.\" in front. kInvalidHandle with errno set when
  // the name is unknown. Opening one touches no device node.
  virtual Handle open_hub(const std::string& name) = 0;
  virtual void close_hub(Handle handle) = 0;
  // One request of hub_requests.h; `answer` is filled up to its size and
  // `returned` says how far. 0 or an errno value.
  virtual int hub_request(Handle handle, uint32_t code, const std::vector<uint8_t>& input,
                          std::vector<uint8_t>& answer, uint32_t& returned) = 0;
  // The subkeys of HKLM\SYSTEM\CurrentControlSet\Enum\USB, in a stable order.
  virtual std::vector<UsbEnumKey> usb_enum_keys() = 0;
  // Every disk present (CD-ROMs left out), in the order of the disk list.
  virtual std::vector<DiskLocation> disk_locations() = 0;

  // While held (holds nest), every list and name is answered from one
  // reading of the machine: the first query reads it, the others reuse it,
  // until an action changes the machine. A backend with nothing to read
  // ignores them. Use TopologyHold.
  virtual void hold_topology() {}
  virtual void release_topology() {}
};

// One reading of the machine for the length of a walk or a scan.
class TopologyHold {
 public:
  explicit TopologyHold(Backend& backend) : backend_(backend) { backend_.hold_topology(); }
  ~TopologyHold() { backend_.release_topology(); }
  TopologyHold(const TopologyHold&) = delete;
  TopologyHold& operator=(const TopologyHold&) = delete;

 private:
  Backend& backend_;
};

// The backend in force: the one a ScopedBackend or set_backend() installed,
// else the Linux one. Held for the length of a call, so a backend replaced
// meanwhile stays alive.
std::shared_ptr<Backend> current();
// For the rest of the process (a --simulate mode); null restores Linux.
// Hands back the backend it replaced.
std::shared_ptr<Backend> set_backend(std::shared_ptr<Backend> backend);

using ScopedBackend = platform::ScopedBackend<Backend, &set_backend>;

// The limits of the callers' tables.
inline constexpr size_t kMaxListEntries = 192;
inline constexpr size_t kMaxDiskRecords = 32;
inline constexpr size_t kMaxDriveLetters = 24;

}  // namespace platform::devices
