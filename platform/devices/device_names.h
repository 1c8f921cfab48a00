#pragma once
// The platform-shaped names of USB devices, disks, hubs and volumes, built
// from a device's own identity. Disk discovery and the hub and port walk both
// use these, so a port and the disk behind it always name the same device.
//
// All names are lower case, as the platform gives interface names.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/devices.h"

namespace platform::devices {

// "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}" and so on.
std::string_view interface_class_guid(InterfaceClass interface_class);

// Whether a USB serial number can stand as a device instance: printable
// ASCII without blanks, commas or the separators "#", "&", "\", "/".
bool serial_usable(std::string_view serial);

// The serial number when usable, else "7&<8 hex digits>&0" hashed from
// `place`, the device's sysfs path ("/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.2").
std::string device_instance(std::string_view serial, std::string_view place);

enum class StorageBus { kUsbStorage, kScsi };  // "usbstor" or "scsi" (UAS and others)
enum class StorageType { kDisk, kCdRom };

struct StorageIdentity {
  std::string vendor;    // INQUIRY vendor, padded or not
  std::string product;   // INQUIRY product
  std::string revision;  // INQUIRY revision
};

// "usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0": blanks
// at the end dropped, others and separators as "_", `lun` after the instance.
std::string storage_device_id(StorageBus bus, StorageType type, const StorageIdentity& identity,
                              std::string_view instance, unsigned lun = 0);

// "usb#vid_1209&pid_0001#0123456789ab"
std::string usb_device_id(uint16_t vendor_id, uint16_t product_id, std::string_view instance);

// "usb#root_hub30#usb2"
std::string root_hub_id(int bus, bool usb3);

// "usb#vid_2109&pid_0817#2-1"
std::string external_hub_id(uint16_t vendor_id, uint16_t product_id, std::string_view sysfs_name);

// "\\?\" + device id + "#" + class GUID.
std::string interface_name(std::string_view device_id, InterfaceClass interface_class);

// "{36fc9e60-c465-11cf-8056-444553540000}\002.003"
std::string driver_key_name(int bus, int devnum);

// "USB\VID_1209&PID_0001&REV_0100" then "USB\VID_1209&PID_0001".
std::vector<std::string> usb_hardware_ids(uint16_t vendor_id, uint16_t product_id,
                                          uint16_t bcd_device);

// "USBSTOR\DiskQRT_____Flash_Disk______1.00", "USBSTOR\DiskQRT_____Flash_Disk______",
// then "GenDisk" or "GenCdRom".
std::vector<std::string> storage_hardware_ids(StorageBus bus, StorageType type,
                                              const StorageIdentity& identity);

}  // namespace platform::devices
