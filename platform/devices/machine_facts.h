#pragma once
// What a backend knows of the machine's USB devices, disks and volumes, in
// its own terms (sysfs places, nodes, letters). Both backends gather these
// facts (Linux from sysfs and the mount table, the simulator from its
// machine); the names, node numbers and lists are built from them in one
// place (topology.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/device_names.h"
#include "platform/devices/devices.h"

namespace platform::devices {

// How much of its Enum\USB record a device has.
enum class UsbEnumRecord { kFull, kPartial /* no SymbolicName */, kMissing };

struct UsbDeviceFacts {
  std::string place;         // sysfs path, e.g. "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.2"
  std::string parent_place;  // empty for a root hub
  std::string sysfs_name;    // "2-1.2", "usb2"
  std::string controller;    // PCI slot of the host controller, root hubs only
  int bus = 0;
  int devnum = 0;
  int port = 0;  // on the parent hub; 0 for a root hub
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t bcd_device = 0;
  uint16_t bcd_usb = 0;
  std::string serial;
  bool hub = false;
  bool root_hub = false;
  uint32_t eject_veto = kVetoNone;  // a veto the device always raises (simulator)

  // What the hub requests answer about the device and its port.
  uint8_t speed = kSpeedHigh;  // kSpeedLow..kSpeedSuper
  int port_count = 0;          // downstream ports of a hub
  std::string manufacturer;
  std::string product;
  std::vector<uint16_t> languages = {0x0409};  // of the string descriptors
  std::vector<uint8_t> descriptors;            // device descriptor, then the configuration(s)
  std::vector<uint8_t> interface_classes;
  uint32_t connection_status = kDeviceConnected;
  std::string
      hub_name;  // a hub's device id ("usb#root_hub30#usb2"); empty: built from the identity
  std::optional<std::string> driver_key;  // empty: none; unset: built from bus and device number
  UsbEnumRecord enum_record = UsbEnumRecord::kFull;
};

struct VolumeFacts {
  uint32_t partition_number = 0;  // 0: the whole disk is the volume (no table, CD-ROM)
  uint64_t starting_offset = 0;
  uint64_t length = 0;
  char letter = 0;                        // 'C'..'Z', or 0 for none
  std::string block_node;                 // "/dev/sdb1"
  std::vector<std::string> mount_points;  // where it is mounted, in mount order
};

struct DiskFacts {
  std::string place;      // sysfs path of the SCSI device ("/devices/.../0:0:0:0")
  std::string usb_place;  // the USB device above it; empty for none
  StorageBus bus = StorageBus::kUsbStorage;
  StorageType type = StorageType::kDisk;
  StorageIdentity identity;
  unsigned lun = 0;
  std::string instance;      // device instance (device_instance()), or a generated one
  std::string kernel_name;   // "sdb", "sr0"
  std::string generic_node;  // "/dev/sg0": what opening the disk opens
  std::string block_node;    // "/dev/sdb"
  uint32_t number = 0;       // storage device number
  PartitionStyle partition_style = PartitionStyle::kRaw;
  uint32_t mbr_signature = 0;
  std::vector<VolumeFacts> volumes;
};

struct MachineFacts {
  std::vector<UsbDeviceFacts> usb_devices;  // parents before children, port order
  std::vector<DiskFacts> disks;             // in discovery order
};

// The storage device number of a disk by its kernel name, as Linux counts
// them: "sda" 0, "sdb" 1, "sdaa" 26; CD-ROMs by their own count, "sr1" 1.
uint32_t storage_number(const std::string& kernel_name);

}  // namespace platform::devices
