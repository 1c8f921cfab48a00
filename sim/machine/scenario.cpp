/*
 * Converts a simulated machine's description between the Scenario structs and scenario.json, and
 * builds the default machine. Reading walks controllers, root hubs and the device tree recursively
 * through CheckedReader, checking each key's type and range as it goes, so a bad value fails with
 * its path. Once everything is read, refuse_unread_keys runs on the root and every /dev node name
 * is checked for a single owner. Writing mirrors reading: base keys always appear, while optional
 * keys appear only when they differ from the defaults the reader falls back to, so a written file
 * reads back to the same structs.
 */
#include "sim/machine/scenario.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "common/json/checked_reader.h"
#include "sim/machine/line_drive.h"

using nlohmann::json;

namespace sim {

using common::json::CheckedReader;
using common::json::JsonError;

namespace {

// The only format number this reader accepts; it is read and checked before any other key.
constexpr int kFormat = 1;
// Node, driver and model names; texts of the USB descriptors (at most 126
// UTF-16 units there).
constexpr size_t kMaxName = 64;
// 126 keeps a string descriptor's length byte in range: 2 + 2 × 126 = 254, which
// string_descriptor_for in usb_descriptors.cpp stores in one uint8_t.
constexpr size_t kMaxDescriptorText = 126;

// Ties each speed to its scenario.json word and its sysfs speed text in Mb/s. speed_from,
// speed_name and speed_sysfs all search this one table.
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

// Writes 0x followed by at least `digits` upper-case hex digits, zero-padded: hex(0x409, 4) gives
// "0x0409" and hex(5, 2) gives "0x05". A wider value is not cut, and 16 chars hold any 32-bit
// value with its prefix.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Matches the text exactly against kSpeeds' names, so "High" or "480" is refused through fail with
// a message listing the four accepted words.
UsbSpeed speed_from(const CheckedReader& value) {
  const std::string name = value.string();
  for (const auto& entry : kSpeeds) {
    if (name == entry.name) {
      return entry.speed;
    }
  }
  value.fail("expected low, full, high or super, not \"" + name + "\"");
}

// Maps an optional string key to an enum through a name table. An absent key gives fallback, a
// listed name gives its value, and anything else fails at that key.
template <typename T, size_t N>
T choice(const CheckedReader& node, const char* key, const std::pair<T, const char*> (&names)[N],
         T fallback) {
  const auto found = node.find(key);
  if (!found)
    return fallback;
  const std::string value = found->string();
  for (const auto& [choice, name] : names) {
    if (value == name)
      return choice;
  }
  found->fail("unknown value \"" + value + "\"");
}

// Reverse of choice. A value missing from the table falls back to the first entry's name.
template <typename T, size_t N>
const char* choice_name(T value, const std::pair<T, const char*> (&names)[N]) {
  for (const auto& [choice, name] : names) {
    if (choice == value)
      return name;
  }
  return names[0].second;
}

// Each table's first entry is also the fallback scsi_from passes to choice.
constexpr std::pair<ScsiType, const char*> kScsiTypes[] = {{ScsiType::kDisk, "disk"},
                                                           {ScsiType::kCdRom, "cdrom"}};
constexpr std::pair<PartitionTable, const char*> kPartitionTables[] = {
    {PartitionTable::kMbr, "mbr"}, {PartitionTable::kGpt, "gpt"}, {PartitionTable::kNone, "none"}};

// Accepts an absent key or one upper-case letter from C to Z; "e", "AB" and "B" fail at that key's
// path.
void check_letter(const CheckedReader& node, const char* key, std::string& letter) {
  node.optional(key, letter);
  if (!letter.empty() && (letter.size() != 1 || letter[0] < 'C' || letter[0] > 'Z'))
    node.at(key).fail("drive letter \"" + letter + "\": expected one of C to Z");
}

// A file name in /dev: a path in it would reach outside the machine's folder.
void node_name(const CheckedReader& entry, const char* key, std::string& name) {
  // An absent key leaves `name` as the caller set it, so a ScsiSpec keeps its defaults "sg0" and
  // "sdb".
  const std::optional<CheckedReader> value = entry.find(key);
  if (!value)
    return;
  // The name is capped at kMaxName. The checks then refuse "", ".", any slash and any "..", which
  // also refuses names such as "a..b".
  name = value->string(kMaxName);
  if (name.empty() || name == "." || name.find('/') != std::string::npos ||
      name.find("..") != std::string::npos)
    value->fail("\"" + name + "\" is not a node name (no \"/\" or \"..\", not empty)");
}

// DDDD:BB:DD.F in hex digits: domain, bus, device, function.
void pci_slot(const CheckedReader& entry, std::string& slot) {
  // An absent key keeps HostControllerSpec's default "0000:00:14.0".
  const std::optional<CheckedReader> value = entry.find("pci_slot");
  if (!value)
    return;
  slot = value->string(kMaxName);
  // Each 'h' in the pattern takes one hex digit in either case, and every other character must
  // match exactly. "0000:00:14.0" fits; "0:0:14.0" fails on length and "0000:00:14:0" fails on the
  // last separator.
  const std::string_view form = "hhhh:hh:hh.h";
  bool fits = slot.size() == form.size();
  for (size_t i = 0; fits && i < slot.size(); ++i)
    fits = form[i] == 'h' ? std::isxdigit(static_cast<unsigned char>(slot[i])) != 0
                          : slot[i] == form[i];
  if (!fits)
    value->fail("\"" + slot + "\" is not a PCI address like 0000:00:14.0");
}

// Each /dev node belongs to one device.
class NodeNames {
 public:
  // Walks the device tree depth-first. `at` builds a path like
  // host_controllers[0].root_hubs[1].devices[0].devices[2], so a clash can name where both uses
  // sit. Only devices with a scsi part claim names, and every device's children are visited.
  void add(const std::vector<UsbDeviceSpec>& devices, const std::string& path) {
    for (size_t i = 0; i < devices.size(); ++i) {
      const std::string at = path + ".devices[" + std::to_string(i) + "]";
      if (devices[i].scsi)
        add(*devices[i].scsi, at + ".scsi");
      add(devices[i].devices, at);
    }
  }
  // Generic and block names share one map, so a generic_node equal to another spec's block_node
  // also clashes. Because node_name keeps the defaults for absent keys, two SCSI parts that both
  // omit generic_node both claim "sg0" and are refused.
  void add(const ScsiSpec& scsi, const std::string& path) {
    add(scsi.generic_node, path + ".generic_node");
    add(scsi.block_node, path + ".block_node");
  }

 private:
  void add(const std::string& name, const std::string& path) {
    // emplace keeps the path stored first and reports fresh == false on a repeat, so the error
    // quotes the first owner alongside the new one.
    const auto [first, fresh] = seen_.emplace(name, path);
    if (!fresh)
      throw JsonError(path + ": node " + name + " is used by " + first->second + " already");
  }
  // Node name mapped to the path of the spec that first claimed it. Each scenario_from_json call
  // uses a fresh instance.
  std::map<std::string, std::string> seen_;
};

// Reads one SCSI description, used both for a USB device's "scsi" key and for each "scsi_disks"
// entry. "volume" and "volumes" may both be given; all_volumes prefers the list. The length caps
// 8, 16 and 4 match the INQUIRY fields noted in ScsiSpec, and host and lun take 0..255.
ScsiSpec scsi_from(const CheckedReader& entry) {
  ScsiSpec scsi;
  node_name(entry, "generic_node", scsi.generic_node);
  node_name(entry, "block_node", scsi.block_node);
  check_letter(entry, "volume", scsi.volume);
  for (const CheckedReader& item : entry.array_or_empty("volumes")) {
    VolumeSpec volume;
    check_letter(item, "letter", volume.letter);
    item.optional("mount_point", volume.mount_point);
    scsi.volumes.push_back(volume);
  }
  entry.optional("host", scsi.host, 0, 255);
  entry.optional("lun", scsi.lun, 0, 255);
  scsi.type = choice(entry, "type", kScsiTypes, ScsiType::kDisk);
  scsi.partition_table = choice(entry, "partition_table", kPartitionTables, PartitionTable::kMbr);
  // An absent signature stays nullopt, which ScsiSpec says is then derived from the node. scsi_to
  // writes a present one back as eight hex digits.
  if (auto signature = entry.find("disk_signature"))
    scsi.disk_signature = signature->number<uint32_t>();
  entry.optional("vendor", scsi.vendor, 8);
  entry.optional("product", scsi.product, 16);
  entry.optional("revision", scsi.revision, 4);
  if (auto tag = entry.find("vendor_tag"))
    scsi.vendor_tag = tag->string(4);
  return scsi;
}

// The first seven keys are always written, even when empty or zero. Every other key is left out at
// the value scsi_from falls back to.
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
  // A signature of 0 is still written, because the test is on presence, not value.
  if (scsi.disk_signature)
    node["disk_signature"] = hex(*scsi.disk_signature, 8);
  if (scsi.vendor_tag)
    node["vendor_tag"] = *scsi.vendor_tag;
  return node;
}

// These are the accepted words for "enum_record" and for a hub fault's "request". one_of keeps the
// matched text itself rather than mapping it to an enum.
constexpr const char* kEnumRecords[] = {"full", "partial", "missing"};
constexpr const char* kHubRequests[] = {"node_information", "connection_information",
                                        "descriptor",       "connection_name",
                                        "driver_key_name",  "root_hub_name"};

// Like choice, but returns the matching text; an absent key gives fallback. The text is capped at
// kMaxName before it is compared.
template <size_t N>
std::string one_of(const CheckedReader& node, const char* key, const char* const (&names)[N],
                   const std::string& fallback) {
  const std::optional<CheckedReader> value = node.find(key);
  if (!value)
    return fallback;
  const std::string text = value->string(kMaxName);
  for (const char* name : names) {
    if (text == name)
      return text;
  }
  value->fail("unknown value " + text);
}

// "12 01 00 03 ..." or "12010003...": bytes in hex, blanks allowed.
std::vector<uint8_t> descriptor_bytes(const CheckedReader& value) {
  // A descriptor length is a 16-bit field, so 0xFFFF bytes bounds the data. The raw text may take
  // up to three characters per byte ("hh ").
  constexpr size_t kMaxBytes = 0xFFFF;
  std::string digits;
  // Only ' ' is dropped; any other character stays in the digits handed to hex.
  for (char c : value.string(3 * kMaxBytes)) {
    if (c != ' ')
      digits += c;
  }
  // The stripped digits go into a fresh json string and reader that reuse the original path, so a
  // parse error still names the "descriptors" key. For example, "12 01 00 03" becomes "12010003"
  // and then bytes 0x12 0x01 0x00 0x03.
  const json compact = digits;
  return CheckedReader(compact, value.path()).hex(std::nullopt, kMaxBytes);
}

// Writes lower-case pairs with no blanks: {0x12, 0x01} gives "1201", which descriptor_bytes reads
// back unchanged.
std::string hex_text(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Reads the keys that hub requests report for a device. A given "languages" array replaces the
// default {0x0409} entirely, so [] leaves no languages. enum_record falls back to "full", the
// UsbDeviceSpec default.
void port_keys_from(const CheckedReader& node, UsbDeviceSpec& device) {
  node.optional("hub_name", device.hub_name, kMaxName);
  node.optional("connection_status", device.connection_status);
  if (const std::optional<CheckedReader> languages = node.find("languages")) {
    device.languages.clear();
    for (const CheckedReader& language : languages->elements())
      device.languages.push_back(language.number<uint16_t>());
  }
  if (const std::optional<CheckedReader> descriptors = node.find("descriptors"))
    device.descriptors = descriptor_bytes(*descriptors);
  if (const std::optional<CheckedReader> key = node.find("driver_key"))
    device.driver_key = key->string(kMaxName);
  device.enum_record = one_of(node, "enum_record", kEnumRecords, "full");
}

// Written only when they differ from what a device has by default.
void port_keys_to(const UsbDeviceSpec& device, json& node) {
  // A default-constructed spec supplies the comparison values, so changing a default in
  // UsbDeviceSpec also changes what is left out here. Languages are written as four-digit hex
  // text, e.g. "0x0409".
  const UsbDeviceSpec plain;
  if (!device.hub_name.empty())
    node["hub_name"] = device.hub_name;
  if (device.connection_status != plain.connection_status)
    node["connection_status"] = device.connection_status;
  if (device.languages != plain.languages) {
    json languages = json::array();
    for (uint16_t language : device.languages)
      languages.push_back(hex(language, 4));
    node["languages"] = languages;
  }
  if (device.descriptors)
    node["descriptors"] = hex_text(*device.descriptors);
  if (device.driver_key)
    node["driver_key"] = *device.driver_key;
  if (device.enum_record != plain.enum_record)
    node["enum_record"] = device.enum_record;
}

// hub and request must be present. port (0..255, 0 meaning every port), fail (0..65535) and short
// (0..65535) are optional, and short stays nullopt when absent.
HubFaultSpec hub_fault_from(const CheckedReader& node) {
  HubFaultSpec fault;
  fault.hub = node.at("hub").string(kMaxName);
  node.at("request");  // required
  fault.request = one_of(node, "request", kHubRequests, "");
  node.optional("port", fault.port, 0, 255);
  node.optional("fail", fault.fail, 0, 0xFFFF);
  if (const std::optional<CheckedReader> cut = node.find("short"))
    fault.short_answer = cut->number<uint32_t>(0, 0xFFFF);
  return fault;
}

// Omits port and fail when they are 0 and short when it is absent, matching hub_fault_from's
// defaults. A short of 0 is still written.
json hub_fault_to(const HubFaultSpec& fault) {
  json node = {{"hub", fault.hub}, {"request", fault.request}};
  if (fault.port != 0)
    node["port"] = fault.port;
  if (fault.fail != 0)
    node["fail"] = fault.fail;
  if (fault.short_answer)
    node["short"] = *fault.short_answer;
  return node;
}

// Builds one device and, through recursion, every device on its ports. port (1..255), vendor_id
// and product_id are required. model defaults to "generic" rather than the struct's empty string.
// devnum, when given, must be 1..127; when absent, it is left to enumeration order.
UsbDeviceSpec device_from(const CheckedReader& node) {
  UsbDeviceSpec device;
  device.port = node.at("port").number<int>(1, 255);
  device.model = "generic";
  node.optional("model", device.model, kMaxName);
  device.vendor_id = node.at("vendor_id").number<uint16_t>();
  device.product_id = node.at("product_id").number<uint16_t>();
  node.optional("bcd_usb", device.bcd_usb);
  node.optional("bcd_device", device.bcd_device);
  node.optional("device_class", device.device_class);
  if (auto speed = node.find("speed")) {
    device.speed = speed_from(*speed);
  }
  node.optional("manufacturer", device.manufacturer, kMaxDescriptorText);
  node.optional("product", device.product, kMaxDescriptorText);
  node.optional("serial", device.serial, kMaxDescriptorText);
  for (const CheckedReader& entry : node.array_or_empty("interfaces")) {
    UsbInterfaceSpec interface;
    entry.optional("class", interface.interface_class);
    entry.optional("subclass", interface.interface_subclass);
    entry.optional("protocol", interface.interface_protocol);
    entry.optional("driver", interface.driver, kMaxName);
    device.interfaces.push_back(interface);
  }
  if (auto devnum = node.find("devnum")) {
    device.devnum = devnum->number<int>(1, 127);
  }
  node.optional("ports", device.ports, 0, 255);
  port_keys_from(node, device);
  for (const CheckedReader& child : node.array_or_empty("devices")) {
    device.devices.push_back(device_from(child));
  }
  if (auto scsi = node.find("scsi")) {
    device.scsi = scsi_from(*scsi);
  }
  node.optional("eject_veto", device.eject_veto, 0, 0xFFFF);
  if (auto line = node.find("line"))
    device.line = line_from(*line);
  // settings must be an object, but it is kept as raw json for the device model to read; its keys
  // are not checked here.
  if (auto settings = node.find("settings")) {
    settings->expect_object();
    device.settings = settings->raw();
  }
  return device;
}

// Writes every basic key, defaults included, with IDs, BCD numbers and classes as hex text such as
// "0x0200".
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
  // Hub keys appear only for a device with ports or children. A leaf device omits both and reads
  // back with ports 0 and no children.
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
  if (device.line)
    node["line"] = line_to(*device.line);
  // settings is always written, as {} when empty. port_keys_to then adds the hub-request keys.
  node["settings"] = device.settings;
  port_keys_to(device, node);
  return node;
}

// Builds a class-0x09 device with one hub interface and four ports. Callers choose its port,
// product ID, speed and bcd_usb, and may fill devices afterwards.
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

// An explicit volumes list wins even when volume is also set. Otherwise volume becomes one entry
// with no mount point; when neither is set, the list is empty.
std::vector<VolumeSpec> ScsiSpec::all_volumes() const {
  if (!volumes.empty())
    return volumes;
  if (!volume.empty())
    return {VolumeSpec{volume, ""}};
  return {};
}

// The fallbacks here and in speed_sysfs are reached only by a UsbSpeed outside the four listed in
// kSpeeds.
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

// Builds one controller at 0000:00:14.0 with two root hubs. Bus 1 (USB 2) holds a high-speed hub
// on port 1 and the px720 controller on port 2. Bus 2 (USB 3) holds a SuperSpeed hub whose port 2
// carries the flash drive, with SCSI nodes sg0 and sdb and volume E.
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
  // This is the same firmware string the px720 factory documents as the flash's initial content.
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
  // The node names match ScsiSpec's defaults but are set here explicitly.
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

  // A second maker_hub with SuperSpeed values. Its own devices list carries the drive.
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

// Reads the whole scenario and fails on the first bad key, naming its path. The format is checked
// before anything else. refuse_unread_keys runs only after every reader above has taken its keys.
// The node-name check runs last over the finished structs.
Scenario scenario_from_json(const json& json_root) {
  const CheckedReader root(json_root);
  Scenario scenario;
  const CheckedReader format = root.at("format");
  scenario.format = format.number<int>();
  if (scenario.format != kFormat)
    format.fail(std::to_string(scenario.format) + " is not supported (expected 1)");
  for (const CheckedReader& entry : root.at("host_controllers").elements()) {
    HostControllerSpec controller;
    pci_slot(entry, controller.pci_slot);
    for (const CheckedReader& hub_entry : entry.at("root_hubs").elements()) {
      RootHubSpec hub;
      // bus takes 1..127 and ports 0..255. bcd_usb keeps 0x0200 when absent, and hub_name is
      // capped at kMaxName.
      hub.bus = hub_entry.at("bus").number<int>(1, 127);
      hub_entry.optional("bcd_usb", hub.bcd_usb);
      hub_entry.optional("ports", hub.ports, 0, 255);
      hub_entry.optional("hub_name", hub.hub_name, kMaxName);
      for (const CheckedReader& device : hub_entry.array_or_empty("devices")) {
        hub.devices.push_back(device_from(device));
      }
      controller.root_hubs.push_back(hub);
    }
    scenario.host_controllers.push_back(controller);
  }
  for (const CheckedReader& disk : root.array_or_empty("scsi_disks")) {
    scenario.scsi_disks.push_back(scsi_from(disk));
  }
  for (const CheckedReader& fault : root.array_or_empty("hub_faults"))
    scenario.hub_faults.push_back(hub_fault_from(fault));
  root.refuse_unread_keys();
  NodeNames nodes;
  // Names are checked across every controller, root hub and extra disk together, so the same name
  // on two buses also clashes.
  for (size_t c = 0; c < scenario.host_controllers.size(); ++c) {
    const auto& hubs = scenario.host_controllers[c].root_hubs;
    for (size_t h = 0; h < hubs.size(); ++h)
      nodes.add(hubs[h].devices,
                "host_controllers[" + std::to_string(c) + "].root_hubs[" + std::to_string(h) + "]");
  }
  for (size_t d = 0; d < scenario.scsi_disks.size(); ++d)
    nodes.add(scenario.scsi_disks[d], "scsi_disks[" + std::to_string(d) + "]");
  return scenario;
}

// Mirrors the shape scenario_from_json reads. Root hub bcd_usb, ports and pci_slot are always
// written; hub_name only when set; scsi_disks and hub_faults only when non-empty.
json scenario_to_json(const Scenario& scenario) {
  json controllers = json::array();
  for (const auto& controller : scenario.host_controllers) {
    json hubs = json::array();
    for (const auto& hub : controller.root_hubs) {
      json devices = json::array();
      for (const auto& device : hub.devices) {
        devices.push_back(device_to(device));
      }
      json root_hub = {{"bus", hub.bus},
                       {"bcd_usb", hex(hub.bcd_usb, 4)},
                       {"ports", hub.ports},
                       {"devices", devices}};
      if (!hub.hub_name.empty())
        root_hub["hub_name"] = hub.hub_name;
      hubs.push_back(root_hub);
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
  if (!scenario.hub_faults.empty()) {
    json faults = json::array();
    for (const HubFaultSpec& fault : scenario.hub_faults)
      faults.push_back(hub_fault_to(fault));
    root["hub_faults"] = faults;
  }
  return root;
}

}  // namespace sim
