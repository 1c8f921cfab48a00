#pragma once
// Commands over the component's disk table: "osprey disks" lists what
// ScanDiskPathBySymbolicName finds; "osprey dismount DISK", "osprey eject
// DISK" and "osprey refresh DISK" act on one of those disks. DISK is an
// index from "osprey disks", a drive letter ("E" or "E:"), an interface
// name, or a node, serial number or USB port as a DEVICE is named (see
// device_lookup.h). The list shows each disk's nodes, port and serial.

#include <string>

namespace osprey::tool {

// Exit status: 0 done, 1 failed, 3 the component cannot be used.
int run_disks(bool json);
int run_dismount(const std::string& disk);
int run_eject(const std::string& disk);
int run_refresh(const std::string& disk);

}  // namespace osprey::tool
