#pragma once
// The description of a simulated machine: USB host controllers, root hubs,
// hubs and devices, as kept in a simulation folder's scenario.json.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/storage/fault_plan.h"

namespace sim {

enum class UsbSpeed { kLow, kFull, kHigh, kSuper };

struct UsbInterfaceSpec {
  uint8_t interface_class = 0xFF;
  uint8_t interface_subclass = 0;
  uint8_t interface_protocol = 0;
  std::string driver;  // Linux driver name, e.g. "usb-storage"; empty for none
};

// A volume of a disk: a partition, or the whole disk when it has no
// partition table (and for a CD-ROM).
struct VolumeSpec {
  std::string letter;       // "F"; empty for none
  std::string mount_point;  // where it is mounted; empty when it is not
};

enum class ScsiType { kDisk, kCdRom };
enum class PartitionTable { kMbr, kGpt, kNone };

// The SCSI side of a mass-storage device (or a SCSI disk of the machine).
struct ScsiSpec {
  std::string generic_node = "sg0";      // /dev/sg0
  std::string block_node = "sdb";        // /dev/sdb
  std::string volume;                    // drive letter, e.g. "E"; empty for none
  int host = 0;                          // SCSI host number (hostN)
  std::string vendor;                    // INQUIRY vendor, 8 chars at most
  std::string product;                   // INQUIRY product, 16 chars at most
  std::string revision;                  // INQUIRY revision, 4 chars at most
  std::vector<VolumeSpec> volumes = {};  // when given, these instead of `volume`
  int lun = 0;
  ScsiType type = ScsiType::kDisk;
  PartitionTable partition_table = PartitionTable::kMbr;
  std::optional<uint32_t> disk_signature = std::nullopt;  // MBR; derived from the node when absent
  std::optional<std::string> vendor_tag =
      std::nullopt;  // INQUIRY bytes 36..39; the model's own when absent

  // `volumes`, or the one volume `volume` names.
  std::vector<VolumeSpec> all_volumes() const;
};

// How a drive behaves on a production line (docs/simulation.md, "line"):
// its modelled busy time waited on the clock, pulled out after a while,
// faults planned from the start.
struct LineSpec {
  bool wait = false;                        // each command waits its modelled time
  std::optional<uint64_t> unplug_after_ms;  // of modelled busy time; absent: stays
  std::vector<storage::Fault> faults;
};

struct UsbDeviceSpec {
  int port = 1;       // port on the parent hub, from 1
  std::string model;  // "hub", "px720", "flash_drive", "generic"
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t bcd_usb = 0x0200;
  uint16_t bcd_device = 0x0100;
  uint8_t device_class = 0;
  UsbSpeed speed = UsbSpeed::kHigh;
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::vector<UsbInterfaceSpec> interfaces;
  std::optional<int> devnum;           // assigned in enumeration order when absent
  int ports = 0;                       // downstream ports of a hub
  std::vector<UsbDeviceSpec> devices;  // devices on a hub's ports
  std::optional<ScsiSpec> scsi;
  uint32_t eject_veto = 0;       // veto type raised against every removal; 0: none
  std::optional<LineSpec> line;  // a flash drive's behaviour on a production line
  nlohmann::json settings = nlohmann::json::object();  // model's own settings

  // What the hub requests tell about the device (see docs/simulation-ports.md).
  std::string hub_name;            // a hub's device id, e.g. "usb#root_hub_fl30#x"; empty: built
  uint32_t connection_status = 1;  // of its port: 1 connected, 2 failed enumeration, ...
  std::vector<uint16_t> languages = {0x0409};  // string descriptor languages
  std::optional<std::vector<uint8_t>>
      descriptors;                        // device + configuration bytes; built when absent
  std::optional<std::string> driver_key;  // "": none; built from bus and devnum when absent
  std::string enum_record = "full";       // "full", "partial" (no SymbolicName), "missing"
};

// A fault of the hub requests sent to one hub (its sysfs name, "usb1", "2-1")
// or, for the root hub name, to a host controller (its PCI slot).
struct HubFaultSpec {
  std::string hub;
  std::string request;  // "node_information", "connection_information", "descriptor",
                        // "connection_name", "driver_key_name", "root_hub_name"
  int port = 0;         // 0: every port
  int fail = 0;         // the first N such requests fail
  std::optional<uint32_t> short_answer;  // afterwards, answers are cut to this many bytes
};

struct RootHubSpec {
  int bus = 1;
  uint16_t bcd_usb = 0x0200;  // 0x0300 for a SuperSpeed root hub
  int ports = 4;
  std::vector<UsbDeviceSpec> devices;
  std::string hub_name;  // device id of the root hub; empty: "usb#root_hub20#usbN" or 30
};

struct HostControllerSpec {
  std::string pci_slot = "0000:00:14.0";
  std::vector<RootHubSpec> root_hubs;
};

struct Scenario {
  int format = 1;
  std::vector<HostControllerSpec> host_controllers;
  std::vector<ScsiSpec> scsi_disks;  // disks that are not on USB
  std::vector<HubFaultSpec> hub_faults;
};

// The machine every tool and test agrees on (see docs/simulation.md).
Scenario default_scenario();

// Throws common::json::JsonError with a message naming the bad key by its path.
Scenario scenario_from_json(const nlohmann::json& json);
nlohmann::json scenario_to_json(const Scenario& scenario);

std::string speed_name(UsbSpeed speed);   // "low", "full", "high", "super"
std::string speed_sysfs(UsbSpeed speed);  // "1.5", "12", "480", "5000"

}  // namespace sim
