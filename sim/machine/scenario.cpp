#include "sim/machine/scenario.h"

#include <cstdio>
#include <stdexcept>

using nlohmann::json;

namespace sim {
namespace {

constexpr int kFormat = 1;

struct SpeedName {
  UsbSpeed speed;
  const char* name;
  const char* sysfs;
};
constexpr SpeedName kSpeeds[] = {
    {UsbSpeed::kLow, "low", "1.5"},
    {UsbSpeed::kFull, "full", "12"},
    {UsbSpeed::kHigh, "high", "480"},
    {UsbSpeed::kSuper, "super", "5000"},
};

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Ids may be written as numbers or as "0x..." strings.
unsigned number(const json& node, const char* key, unsigned max) {
  const json& value = node.at(key);
  unsigned long result = 0;
  if (value.is_number_integer()) {
    long long signed_value = value.get<long long>();
    if (signed_value < 0) {
      throw std::invalid_argument(std::string("\"") + key + "\": negative");
    }
    result = static_cast<unsigned long>(signed_value);
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    size_t used = 0;
    try {
      result = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) {
      throw std::invalid_argument(std::string("\"") + key + "\": not a number: " + text);
    }
  } else {
    throw std::invalid_argument(std::string("\"") + key + "\": expected a number");
  }
  if (result > max) {
    throw std::invalid_argument(std::string("\"") + key + "\": out of range");
  }
  return static_cast<unsigned>(result);
}

template <typename T>
void optional_number(const json& node, const char* key, T& out, unsigned max) {
  if (node.contains(key)) {
    out = static_cast<T>(number(node, key, max));
  }
}

void optional_string(const json& node, const char* key, std::string& out) {
  if (node.contains(key)) {
    out = node.at(key).get<std::string>();
  }
}

UsbSpeed speed_from(const std::string& name) {
  for (const auto& entry : kSpeeds) {
    if (name == entry.name) {
      return entry.speed;
    }
  }
  throw std::invalid_argument("\"speed\": expected low, full, high or super, not " + name);
}

template <typename T, size_t N>
T choice(const json& node, const char* key, const std::pair<T, const char*> (&names)[N],
         T fallback) {
  if (!node.contains(key))
    return fallback;
  const std::string value = node.at(key).get<std::string>();
  for (const auto& [choice, name] : names) {
    if (value == name)
      return choice;
  }
  throw std::invalid_argument(std::string("\"") + key + "\": unknown value " + value);
}

template <typename T, size_t N>
const char* choice_name(T value, const std::pair<T, const char*> (&names)[N]) {
  for (const auto& [choice, name] : names) {
    if (choice == value)
      return name;
  }
  return names[0].second;
}

constexpr std::pair<ScsiType, const char*> kScsiTypes[] = {{ScsiType::kDisk, "disk"},
                                                           {ScsiType::kCdRom, "cdrom"}};
constexpr std::pair<PartitionTable, const char*> kPartitionTables[] = {
    {PartitionTable::kMbr, "mbr"}, {PartitionTable::kGpt, "gpt"}, {PartitionTable::kNone, "none"}};

void check_letter(const std::string& letter) {
  if (!letter.empty() && (letter.size() != 1 || letter[0] < 'C' || letter[0] > 'Z'))
    throw std::invalid_argument("drive letter \"" + letter + "\": expected one of C to Z");
}

ScsiSpec scsi_from(const json& entry) {
  ScsiSpec scsi;
  optional_string(entry, "generic_node", scsi.generic_node);
  optional_string(entry, "block_node", scsi.block_node);
  optional_string(entry, "volume", scsi.volume);
  check_letter(scsi.volume);
  for (const json& item : entry.value("volumes", json::array())) {
    VolumeSpec volume;
    optional_string(item, "letter", volume.letter);
    check_letter(volume.letter);
    optional_string(item, "mount_point", volume.mount_point);
    scsi.volumes.push_back(volume);
  }
  optional_number(entry, "host", scsi.host, 255);
  optional_number(entry, "lun", scsi.lun, 255);
  scsi.type = choice(entry, "type", kScsiTypes, ScsiType::kDisk);
  scsi.partition_table = choice(entry, "partition_table", kPartitionTables, PartitionTable::kMbr);
  if (entry.contains("disk_signature"))
    scsi.disk_signature = number(entry, "disk_signature", 0xFFFFFFFF);
  optional_string(entry, "vendor", scsi.vendor);
  optional_string(entry, "product", scsi.product);
  optional_string(entry, "revision", scsi.revision);
  if (entry.contains("vendor_tag"))
    scsi.vendor_tag = entry.at("vendor_tag").get<std::string>();
  return scsi;
}

json scsi_to(const ScsiSpec& scsi) {
  json node = {{"generic_node", scsi.generic_node},
               {"block_node", scsi.block_node},
               {"volume", scsi.volume},
               {"host", scsi.host},
               {"vendor", scsi.vendor},
               {"product", scsi.product},
               {"revision", scsi.revision}};
  // Keys beyond the first format's are written only when they say something.
  if (!scsi.volumes.empty()) {
    json volumes = json::array();
    for (const VolumeSpec& volume : scsi.volumes)
      volumes.push_back({{"letter", volume.letter}, {"mount_point", volume.mount_point}});
    node["volumes"] = volumes;
  }
  if (scsi.lun != 0)
    node["lun"] = scsi.lun;
  if (scsi.type != ScsiType::kDisk)
    node["type"] = choice_name(scsi.type, kScsiTypes);
  if (scsi.partition_table != PartitionTable::kMbr)
    node["partition_table"] = choice_name(scsi.partition_table, kPartitionTables);
  if (scsi.disk_signature)
    node["disk_signature"] = hex(*scsi.disk_signature, 8);
  if (scsi.vendor_tag)
    node["vendor_tag"] = *scsi.vendor_tag;
  return node;
}

UsbDeviceSpec device_from(const json& node) {
  UsbDeviceSpec device;
  device.port = static_cast<int>(number(node, "port", 255));
  device.model = node.value("model", "generic");
  device.vendor_id = static_cast<uint16_t>(number(node, "vendor_id", 0xFFFF));
  device.product_id = static_cast<uint16_t>(number(node, "product_id", 0xFFFF));
  optional_number(node, "bcd_usb", device.bcd_usb, 0xFFFF);
  optional_number(node, "bcd_device", device.bcd_device, 0xFFFF);
  optional_number(node, "device_class", device.device_class, 0xFF);
  if (node.contains("speed")) {
    device.speed = speed_from(node.at("speed").get<std::string>());
  }
  optional_string(node, "manufacturer", device.manufacturer);
  optional_string(node, "product", device.product);
  optional_string(node, "serial", device.serial);
  for (const json& entry : node.value("interfaces", json::array())) {
    UsbInterfaceSpec interface;
    optional_number(entry, "class", interface.interface_class, 0xFF);
    optional_number(entry, "subclass", interface.interface_subclass, 0xFF);
    optional_number(entry, "protocol", interface.interface_protocol, 0xFF);
    optional_string(entry, "driver", interface.driver);
    device.interfaces.push_back(interface);
  }
  if (node.contains("devnum")) {
    device.devnum = static_cast<int>(number(node, "devnum", 127));
  }
  optional_number(node, "ports", device.ports, 15);
  for (const json& child : node.value("devices", json::array())) {
    device.devices.push_back(device_from(child));
  }
  if (node.contains("scsi")) {
    device.scsi = scsi_from(node.at("scsi"));
  }
  optional_number(node, "eject_veto", device.eject_veto, 0xFFFF);
  device.settings = node.value("settings", json::object());
  return device;
}

json device_to(const UsbDeviceSpec& device) {
  json node;
  node["port"] = device.port;
  node["model"] = device.model;
  node["vendor_id"] = hex(device.vendor_id, 4);
  node["product_id"] = hex(device.product_id, 4);
  node["bcd_usb"] = hex(device.bcd_usb, 4);
  node["bcd_device"] = hex(device.bcd_device, 4);
  node["device_class"] = hex(device.device_class, 2);
  node["speed"] = speed_name(device.speed);
  node["manufacturer"] = device.manufacturer;
  node["product"] = device.product;
  node["serial"] = device.serial;
  json interfaces = json::array();
  for (const auto& interface : device.interfaces) {
    interfaces.push_back({{"class", hex(interface.interface_class, 2)},
                          {"subclass", hex(interface.interface_subclass, 2)},
                          {"protocol", hex(interface.interface_protocol, 2)},
                          {"driver", interface.driver}});
  }
  node["interfaces"] = interfaces;
  if (device.devnum) {
    node["devnum"] = *device.devnum;
  }
  if (device.ports > 0 || !device.devices.empty()) {
    node["ports"] = device.ports;
    json children = json::array();
    for (const auto& child : device.devices) {
      children.push_back(device_to(child));
    }
    node["devices"] = children;
  }
  if (device.scsi) {
    node["scsi"] = scsi_to(*device.scsi);
  }
  if (device.eject_veto != 0) {
    node["eject_veto"] = device.eject_veto;
  }
  node["settings"] = device.settings;
  return node;
}

UsbDeviceSpec maker_hub(int port, uint16_t product_id, UsbSpeed speed, uint16_t bcd_usb) {
  UsbDeviceSpec hub;
  hub.port = port;
  hub.model = "hub";
  hub.vendor_id = 0x2109;
  hub.product_id = product_id;
  hub.bcd_usb = bcd_usb;
  hub.device_class = 0x09;
  hub.speed = speed;
  hub.manufacturer = "QRT";
  hub.product = "USB Hub";
  hub.interfaces = {{0x09, 0x00, 0x00, "hub"}};
  hub.ports = 4;
  return hub;
}

}  // namespace

std::vector<VolumeSpec> ScsiSpec::all_volumes() const {
  if (!volumes.empty())
    return volumes;
  if (!volume.empty())
    return {VolumeSpec{volume, ""}};
  return {};
}

std::string speed_name(UsbSpeed speed) {
  for (const auto& entry : kSpeeds) {
    if (entry.speed == speed) {
      return entry.name;
    }
  }
  return "high";
}

std::string speed_sysfs(UsbSpeed speed) {
  for (const auto& entry : kSpeeds) {
    if (entry.speed == speed) {
      return entry.sysfs;
    }
  }
  return "480";
}

Scenario default_scenario() {
  UsbDeviceSpec controller;
  controller.port = 2;
  controller.model = "px720";
  controller.vendor_id = 0x2109;
  controller.product_id = 0x0102;
  controller.bcd_usb = 0x0201;
  controller.speed = UsbSpeed::kHigh;
  controller.manufacturer = "QRT";
  controller.product = "PX720";
  controller.interfaces = {{0xFF, 0x00, 0x00, ""}};
  controller.settings = {{"firmware_version", "82.08.09.01"}};

  UsbDeviceSpec drive;
  drive.port = 2;
  drive.model = "flash_drive";
  drive.vendor_id = 0x1209;
  drive.product_id = 0x0001;
  drive.bcd_usb = 0x0300;
  drive.speed = UsbSpeed::kSuper;
  drive.manufacturer = "QRT";
  drive.product = "Flash Disk";
  drive.serial = "0123456789AB";
  drive.interfaces = {{0x08, 0x06, 0x50, "usb-storage"}};
  // NAND worth scanning: two chips with a few factory-bad blocks each and
  // the controller's firmware block.
  drive.settings = {{"nand",
                     {{"geometry", {{"ce_count", 1}, {"ch_count", 2}, {"blocks_per_chip", 1024}}},
                      {"factory_bad",
                       {{"0x140", "first"},
                        {"0x1340", "both"},
                        {"0x9600", "last"},
                        {"0x1000300", "first"},
                        {"0x1006400", "both"},
                        {"0x100FA00", "first"}}},
                      {"system_blocks", {"0x40"}}}}};
  ScsiSpec disk;
  disk.generic_node = "sg0";
  disk.block_node = "sdb";
  disk.volume = "E";
  disk.vendor = "QRT";
  disk.product = "Flash Disk";
  disk.revision = "1.00";
  drive.scsi = disk;

  RootHubSpec usb1;
  usb1.bus = 1;
  usb1.bcd_usb = 0x0200;
  usb1.devices = {maker_hub(1, 0x2817, UsbSpeed::kHigh, 0x0210), controller};

  UsbDeviceSpec super_hub = maker_hub(1, 0x0817, UsbSpeed::kSuper, 0x0310);
  super_hub.devices = {drive};
  RootHubSpec usb2;
  usb2.bus = 2;
  usb2.bcd_usb = 0x0300;
  usb2.devices = {super_hub};

  Scenario scenario;
  scenario.host_controllers = {HostControllerSpec{"0000:00:14.0", {usb1, usb2}}};
  return scenario;
}

Scenario scenario_from_json(const json& json_root) {
  Scenario scenario;
  scenario.format = json_root.value("format", kFormat);
  if (scenario.format != kFormat) {
    throw std::invalid_argument("\"format\": " + std::to_string(scenario.format) +
                                " is not supported (expected 1)");
  }
  for (const json& entry : json_root.at("host_controllers")) {
    HostControllerSpec controller;
    optional_string(entry, "pci_slot", controller.pci_slot);
    for (const json& hub_entry : entry.at("root_hubs")) {
      RootHubSpec hub;
      hub.bus = static_cast<int>(number(hub_entry, "bus", 127));
      optional_number(hub_entry, "bcd_usb", hub.bcd_usb, 0xFFFF);
      optional_number(hub_entry, "ports", hub.ports, 15);
      for (const json& device : hub_entry.value("devices", json::array())) {
        hub.devices.push_back(device_from(device));
      }
      controller.root_hubs.push_back(hub);
    }
    scenario.host_controllers.push_back(controller);
  }
  for (const json& disk : json_root.value("scsi_disks", json::array())) {
    scenario.scsi_disks.push_back(scsi_from(disk));
  }
  return scenario;
}

json scenario_to_json(const Scenario& scenario) {
  json controllers = json::array();
  for (const auto& controller : scenario.host_controllers) {
    json hubs = json::array();
    for (const auto& hub : controller.root_hubs) {
      json devices = json::array();
      for (const auto& device : hub.devices) {
        devices.push_back(device_to(device));
      }
      hubs.push_back({{"bus", hub.bus},
                      {"bcd_usb", hex(hub.bcd_usb, 4)},
                      {"ports", hub.ports},
                      {"devices", devices}});
    }
    controllers.push_back({{"pci_slot", controller.pci_slot}, {"root_hubs", hubs}});
  }
  json root = {{"format", scenario.format}, {"host_controllers", controllers}};
  if (!scenario.scsi_disks.empty()) {
    json disks = json::array();
    for (const ScsiSpec& disk : scenario.scsi_disks)
      disks.push_back(scsi_to(disk));
    root["scsi_disks"] = disks;
  }
  return root;
}

}  // namespace sim
