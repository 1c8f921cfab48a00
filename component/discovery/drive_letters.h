#pragma once
// Attaching drive letters and the USB device's hardware identifier to a disk
// record. A record holds at most 24 letters; further ones are left out.

#include <vector>

#include "osprey.h"
#include "platform/devices/devices.h"

namespace osprey::discovery {

// The device interface lists a scan works with.
struct DeviceLists {
  std::vector<platform::devices::InterfaceEntry> disks;
  std::vector<platform::devices::InterfaceEntry> usb_devices;
  std::vector<platform::devices::InterfaceEntry> volumes;
};

// The hardware identifier of the USB device whose first child is the disk,
// then the disk's letters: by the flash drive search on platforms before
// major version 6, else by the device number search.
void parse_usb_device_information(platform::devices::Backend& backend, const DeviceLists& lists,
                                  DiskRecord& record);

// Letters of the volumes that lie wholly on the record's disk.
void letters_by_device_number(platform::devices::Backend& backend, DiskRecord& record);

// Letters of a CD-ROM volume record: by the disk signature or the name in the
// mounted devices, or by device number on a GPT disk.
void letters_of_cdrom(platform::devices::Backend& backend, DiskRecord& record);

// Appends a letter and counts it; false when the record is full.
bool append_letter(DiskRecord& record, char letter);

}  // namespace osprey::discovery
