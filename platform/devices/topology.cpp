/*
 * Builds, from one MachineFacts, the device tree, the interface lists of each class and a table of
 * openable names, and then answers the backend's queries from them. The constructor adds the USB
 * devices first, so each disk can find the USB device above it. Node numbers are stable hashes of
 * each device's place, so the same facts give the same numbers on every run. Names are stored and
 * looked up in lower case, and most lookups keep the order of the facts.
 */
#include "platform/devices/topology.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <set>

#include "platform/devices/stable_hash.h"

namespace platform::devices {
namespace {

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Gives sixteen zero-padded lowercase hex digits, so 1048576 becomes "0000000000100000".
std::string hex16(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Depends only on the disk's place and the partition number, so a volume keeps its node key and id
// from run to run, e.g. "volume:/devices/.../0:0:0:0/1".
std::string volume_seed(const DiskFacts& disk, const VolumeFacts& volume) {
  return "volume:" + disk.place + "/" + std::to_string(volume.partition_number);
}

// Sixteen bytes that stand for the volume from run to run.
std::array<uint8_t, 16> volume_id(const DiskFacts& disk, const VolumeFacts& volume) {
  const std::string seed = volume_seed(disk, volume);
  std::array<uint8_t, 16> bytes{};
  // Four hashes of the seed with "#0" to "#3" appended, each stored least significant byte first,
  // fill bytes 0-3, 4-7, 8-11 and 12-15.
  for (size_t word = 0; word < 4; ++word) {
    const uint32_t hash = stable_hash(seed + "#" + std::to_string(word));
    for (size_t i = 0; i < 4; ++i)
      bytes[word * 4 + i] = static_cast<uint8_t>(hash >> (8 * i));
  }
  return bytes;
}

// Appends the low bytes of the value, least significant first, so 0x1234 with four bytes gives 34
// 12 00 00.
void append_le(std::vector<uint8_t>& data, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// What the mount manager records for a volume: the MBR signature and
// offset, the GPT partition's identity, or the volume's device name.
std::vector<uint8_t> mounted_device_data(const DiskFacts& disk, const VolumeFacts& volume) {
  std::vector<uint8_t> data;
  // An MBR partition gives 12 bytes: the four-byte disk signature, then the eight-byte starting
  // offset.
  if (volume.partition_number != 0 && disk.partition_style == PartitionStyle::kMbr) {
    append_le(data, disk.mbr_signature, 4);
    append_le(data, volume.starting_offset, 8);
  } else if (volume.partition_number != 0 && disk.partition_style == PartitionStyle::kGpt) {
    for (char c : std::string("DMIO:ID:"))
      data.push_back(static_cast<uint8_t>(c));
    const auto id = volume_id(disk, volume);
    data.insert(data.end(), id.begin(), id.end());
  } else {
    const std::string name = "\\??\\" + volume_interface_name(disk, volume).substr(4);
    for (char c : name)
      append_le(data, static_cast<uint8_t>(c), 2);
  }
  return data;
}

// Copies at most limit elements, so a limit of 0 gives an empty list and SIZE_MAX gives all of
// them.
template <typename T>
std::vector<T> first(const std::vector<T>& all, size_t limit) {
  return {all.begin(), all.begin() + static_cast<ptrdiff_t>(std::min(limit, all.size()))};
}

// The letter 'E' gives \\.\E:.
std::string letter_name(char letter) {
  return std::string("\\\\.\\") + letter + ":";
}

}  // namespace

std::string disk_device_id(const DiskFacts& disk) {
  return storage_device_id(disk.bus, disk.type, disk.identity, disk.instance, disk.lun);
}

// The first three groups print their id bytes in reverse order and the last two print them in
// order. The result starts with "\\?\" and ends with a backslash, which callers strip where they
// need to.
std::string volume_guid_name(const DiskFacts& disk, const VolumeFacts& volume) {
  const auto id = volume_id(disk, volume);
  char text[64];
  std::snprintf(
      text, sizeof text,
      "\\\\?\\Volume{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}\\",
      id[3], id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11], id[12],
      id[13], id[14], id[15]);
  return text;
}

// A CD-ROM's volume interface is built from its own device id. Any other volume's interface
// carries the disk id, the disk class GUID and the starting offset, so two volumes on one disk
// differ only by their offset.
std::string volume_interface_name(const DiskFacts& disk, const VolumeFacts& volume) {
  if (disk.type == StorageType::kCdRom)
    return interface_name(disk_device_id(disk), InterfaceClass::kVolume);
  return interface_name("storage#volume#_??_" + disk_device_id(disk) + "#" +
                            std::string(interface_class_guid(InterfaceClass::kDisk)) + "#" +
                            hex16(volume.starting_offset),
                        InterfaceClass::kVolume);
}

// A given hub_name wins, lowercased. Otherwise a root hub takes its id from its bus and whether
// bcd_usb is 0x0300 or higher, and an external hub from its vendor, product and sysfs name.
std::string hub_device_id(const UsbDeviceFacts& hub) {
  if (!hub.hub_name.empty())
    return lower(hub.hub_name);
  if (hub.root_hub)
    return root_hub_id(hub.bus, hub.bcd_usb >= 0x0300);
  return external_hub_id(hub.vendor_id, hub.product_id, hub.sysfs_name);
}

// usb_nodes maps each place to its node. A device whose parent_place has not been added yet, an
// empty one included, becomes a root, which is why the facts list parents before children.
Topology::Topology(MachineFacts facts) : facts_(std::move(facts)) {
  std::map<std::string, DevInst> usb_nodes;
  std::set<std::string> controllers;
  for (size_t i = 0; i < facts_.usb_devices.size(); ++i) {
    const UsbDeviceFacts& device = facts_.usb_devices[i];
    const auto parent = usb_nodes.find(device.parent_place);
    const DevInst id = add_node(
        "usb:" + device.place,
        {Kind::kUsbDevice, i, parent == usb_nodes.end() ? kNoDevInst : parent->second, {}});
    usb_nodes[device.place] = id;
    if (device.root_hub) {
      hubs_.push_back({interface_name(hub_device_id(device), InterfaceClass::kHub), id});
      // Each distinct controller gets one host-controller entry. Its DevInst is a hash of "pci:"
      // plus the controller, not a node of the tree.
      if (controllers.insert(device.controller).second)
        host_controllers_.push_back(
            {interface_name("pci#" + lower(device.controller), InterfaceClass::kHostController),
             stable_hash("pci:" + device.controller)});
      // Root hubs are left out of the USB device list and appear only as hubs.
      continue;
    }
    usb_devices_.push_back(
        {interface_name(usb_device_id(device.vendor_id, device.product_id,
                                      device_instance(device.serial, device.place)),
                        InterfaceClass::kUsbDevice),
         id});
    // An external hub appears both as a USB device and as a hub.
    if (device.hub)
      hubs_.push_back({interface_name(hub_device_id(device), InterfaceClass::kHub), id});
  }

  for (size_t i = 0; i < facts_.disks.size(); ++i) {
    const DiskFacts& disk = facts_.disks[i];
    // A disk with no known USB device above it becomes a root of the tree.
    const auto parent = usb_nodes.find(disk.usb_place);
    const DevInst id =
        add_node("disk:" + disk.place,
                 {Kind::kDisk, i, parent == usb_nodes.end() ? kNoDevInst : parent->second, {}});
    if (disk.type == StorageType::kCdRom) {
      // The CD-ROM's volume interface lies on the CD-ROM's own node.
      const std::string name = interface_name(disk_device_id(disk), InterfaceClass::kVolume);
      volumes_.push_back({name, id});
      // A CD-ROM with volumes opens as partition 0, its whole-disc volume. One without volumes
      // gets no partition, so volume() finds nothing for it.
      name_target(name,
                  {disk.place, disk.volumes.empty() ? std::nullopt : std::optional<uint32_t>(0)});
    } else {
      const std::string name = interface_name(disk_device_id(disk), InterfaceClass::kDisk);
      disks_.push_back({name, id});
      // With no partition, the disk's name opens the whole disk.
      name_target(name, {disk.place, std::nullopt});
    }
    // Each volume is reachable by its GUID name and its drive letter. A volume that is not on a
    // CD-ROM also gets its own tree node under the disk and is reachable by its interface name.
    for (const VolumeFacts& volume : disk.volumes) {
      const OpenTarget target{disk.place, volume.partition_number};
      if (disk.type != StorageType::kCdRom) {
        const DevInst volume_node_id =
            add_node(volume_seed(disk, volume), {Kind::kVolume, i, id, {}});
        const std::string name = volume_interface_name(disk, volume);
        volumes_.push_back({name, volume_node_id});
        name_target(name, target);
      }
      std::string guid_name = volume_guid_name(disk, volume);
      // Drops the trailing backslash, so the name opens as "\\?\Volume{...}".
      guid_name.pop_back();
      name_target(guid_name, target);
      if (volume.letter != 0)
        name_target(letter_name(volume.letter), target);
    }
  }
}

// Starts from the key's hash and steps up past kNoDevInst and past numbers already taken, so when
// two keys collide, the order of insertion decides which one moves. The parent must already be in
// nodes_, or at() throws std::out_of_range.
DevInst Topology::add_node(const std::string& key, Node entry) {
  DevInst id = stable_hash(key);
  while (id == kNoDevInst || nodes_.count(id) != 0)
    ++id;
  if (entry.parent != kNoDevInst)
    nodes_.at(entry.parent).children.push_back(id);
  else
    roots_.push_back(id);
  nodes_.emplace(id, std::move(entry));
  return id;
}

// emplace keeps the first target given for a lowercased name, so a later duplicate name is
// ignored.
void Topology::name_target(const std::string& name, OpenTarget target) {
  names_.emplace(lower(name), std::move(target));
}

// Returns nullptr for an unknown id.
const Topology::Node* Topology::node(DevInst id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<InterfaceEntry> Topology::interface_list(InterfaceClass interface_class,
                                                     size_t limit) const {
  switch (interface_class) {
    case InterfaceClass::kDisk:
      return first(disks_, limit);
    case InterfaceClass::kUsbDevice:
      return first(usb_devices_, limit);
    case InterfaceClass::kVolume:
      return first(volumes_, limit);
    case InterfaceClass::kHub:
      return first(hubs_, limit);
    case InterfaceClass::kHostController:
      return first(host_controllers_, limit);
  }
  return {};
}

DevInst Topology::parent(DevInst id) const {
  const Node* found = node(id);
  return found ? found->parent : kNoDevInst;
}

DevInst Topology::first_child(DevInst id) const {
  const Node* found = node(id);
  return found && !found->children.empty() ? found->children.front() : kNoDevInst;
}

// Looks for the node among its parent's children, or among the roots, and returns the one after
// it. The last of a list gets kNoDevInst.
DevInst Topology::next_sibling(DevInst id) const {
  const Node* found = node(id);
  if (!found)
    return kNoDevInst;
  const std::vector<DevInst>& siblings =
      found->parent == kNoDevInst ? roots_ : nodes_.at(found->parent).children;
  const auto self = std::find(siblings.begin(), siblings.end(), id);
  return self + 1 < siblings.end() ? *(self + 1) : kNoDevInst;
}

std::vector<std::string> Topology::hardware_ids(DevInst id) const {
  const Node* found = node(id);
  if (!found)
    return {};
  switch (found->kind) {
    case Kind::kUsbDevice: {
      const UsbDeviceFacts& device = facts_.usb_devices[found->index];
      if (device.root_hub)
        return {device.bcd_usb >= 0x0300 ? "USB\\ROOT_HUB30" : "USB\\ROOT_HUB20"};
      return usb_hardware_ids(device.vendor_id, device.product_id, device.bcd_device);
    }
    case Kind::kDisk: {
      const DiskFacts& disk = facts_.disks[found->index];
      return storage_hardware_ids(disk.bus, disk.type, disk.identity);
    }
    case Kind::kVolume:
      return {"STORAGE\\Volume"};
  }
  return {};
}

// Sets bit 0 for 'A', so volumes on C and E give 0b10100, which is 20. Letters outside A to Z are
// ignored.
uint32_t Topology::logical_drives() const {
  uint32_t drives = 0;
  for (const DiskFacts& disk : facts_.disks) {
    for (const VolumeFacts& volume : disk.volumes) {
      if (volume.letter >= 'A' && volume.letter <= 'Z')
        drives |= 1u << (volume.letter - 'A');
    }
  }
  return drives;
}

// GUID names in disk order and then volume order, each with its trailing backslash, stopping once
// limit names are collected.
std::vector<std::string> Topology::volume_names(size_t limit) const {
  std::vector<std::string> names;
  for (const DiskFacts& disk : facts_.disks) {
    for (const VolumeFacts& volume : disk.volumes) {
      if (names.size() == limit)
        return names;
      names.push_back(volume_guid_name(disk, volume));
    }
  }
  return names;
}

std::vector<MountedDevice> Topology::mounted_devices(size_t limit) const {
  std::vector<MountedDevice> values;
  for (const bool letters : {true, false}) {
    for (const DiskFacts& disk : facts_.disks) {
      for (const VolumeFacts& volume : disk.volumes) {
        if (values.size() == limit)
          return values;
        if (letters && volume.letter == 0)
          continue;
        std::string name = letters ? std::string("\\DosDevices\\") + volume.letter + ":"
                                   : "\\??\\" + volume_guid_name(disk, volume).substr(4);
        if (!letters)
          name.pop_back();
        values.push_back({name, mounted_device_data(disk, volume)});
      }
    }
  }
  return values;
}

// The lookup ignores case but must match the whole name, so "\\?\Volume{...}" only resolves
// without its trailing backslash.
std::optional<OpenTarget> Topology::resolve(const std::string& name) const {
  const auto found = names_.find(lower(name));
  if (found == names_.end())
    return std::nullopt;
  return found->second;
}

const DiskFacts* Topology::disk(const std::string& place) const {
  for (const DiskFacts& disk : facts_.disks) {
    if (disk.place == place)
      return &disk;
  }
  return nullptr;
}

// Returns nullptr when the disk is unknown, when the target has no partition or when no volume has
// that partition number.
const VolumeFacts* Topology::volume(const OpenTarget& target) const {
  const DiskFacts* owner = disk(target.disk_place);
  if (!owner || !target.partition)
    return nullptr;
  for (const VolumeFacts& volume : owner->volumes) {
    if (volume.partition_number == *target.partition)
      return &volume;
  }
  return nullptr;
}

// Any node that is not a USB device gives nullptr.
const UsbDeviceFacts* Topology::usb_device(DevInst id) const {
  const Node* found = node(id);
  return found && found->kind == Kind::kUsbDevice ? &facts_.usb_devices[found->index] : nullptr;
}

// The "/" after the place keeps ".../2-1" from matching disks under ".../2-10".
std::vector<const DiskFacts*> Topology::disks_below(const UsbDeviceFacts& device) const {
  std::vector<const DiskFacts*> below;
  for (const DiskFacts& disk : facts_.disks) {
    if (disk.usb_place == device.place || disk.usb_place.starts_with(device.place + "/"))
      below.push_back(&disk);
  }
  return below;
}

namespace {

// "\\?\usb#..." and "\\.\usb#..." both name "usb#...".
std::string without_prefix(std::string_view name) {
  // Also lowercases the name, so comparisons between names ignore case.
  if (name.starts_with("\\\\?\\") || name.starts_with("\\\\.\\"))
    name.remove_prefix(4);
  return lower(std::string(name));
}

// A device without a usable serial number has a generated instance, and
// passes a prefix to its children, the disk among them.
UsbEnumInstance enum_instance(const UsbDeviceFacts& device) {
  UsbEnumInstance instance;
  // With a usable serial, the serial is the instance name. Otherwise the name is "6&", eight hex
  // digits of a hash of the place, "&0&" and the port number, and the children get a prefix built
  // from the place.
  if (serial_usable(device.serial)) {
    instance.name = device.serial;
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "6&%08x&0&%d", stable_hash("instance:" + device.place),
                  device.port);
    instance.name = name;
    instance.parent_id_prefix = device_instance("", device.place);
  }
  // An explicitly empty driver_key leaves the instance without a driver. An unset one is built
  // from the bus and device number.
  const std::string driver = device.driver_key.value_or(driver_key_name(device.bus, device.devnum));
  if (!driver.empty())
    instance.driver = driver;
  // Only a full record gets a symbolic name, so kPartial records go without one.
  if (device.enum_record == UsbEnumRecord::kFull)
    instance.symbolic_name =
        "\\??\\" + interface_name(usb_device_id(device.vendor_id, device.product_id,
                                                device_instance(device.serial, device.place)),
                                  InterfaceClass::kUsbDevice)
                       .substr(4);
  return instance;
}

}  // namespace

// Compares without the "\\?\" or "\\.\" prefix and ignoring case, and returns the first matching
// hub.
const UsbDeviceFacts* Topology::hub_named(std::string_view name) const {
  const std::string wanted = without_prefix(name);
  for (const InterfaceEntry& entry : hubs_) {
    if (without_prefix(entry.path) == wanted)
      return usb_device(entry.devinst);
  }
  return nullptr;
}

// Rebuilds each root hub's host-controller name for the comparison, and returns an empty string
// when none matches.
std::string Topology::controller_named(std::string_view name) const {
  const std::string wanted = without_prefix(name);
  for (const UsbDeviceFacts& device : facts_.usb_devices) {
    if (device.root_hub &&
        without_prefix(interface_name("pci#" + lower(device.controller),
                                      InterfaceClass::kHostController)) == wanted)
      return device.controller;
  }
  return {};
}

const UsbDeviceFacts* Topology::root_hub_of(const std::string& controller) const {
  for (const UsbDeviceFacts& device : facts_.usb_devices) {
    if (device.root_hub && device.controller == controller)
      return &device;
  }
  return nullptr;
}

// Root hubs never match, so a port only finds a device attached below the hub.
const UsbDeviceFacts* Topology::device_on_port(const UsbDeviceFacts& hub, int port) const {
  for (const UsbDeviceFacts& device : facts_.usb_devices) {
    if (!device.root_hub && device.parent_place == hub.place && device.port == port)
      return &device;
  }
  return nullptr;
}

// Root hubs and devices whose record is missing are skipped. The rest are grouped under
// "VID_xxxx&PID_xxxx" in upper-case hex, so vendor 0x1234 and product 0xABCD give
// "VID_1234&PID_ABCD". Keys keep the order in which they are first seen, and instances keep the
// order of the facts.
std::vector<UsbEnumKey> Topology::usb_enum_keys() const {
  std::vector<UsbEnumKey> keys;
  for (const UsbDeviceFacts& device : facts_.usb_devices) {
    if (device.root_hub || device.enum_record == UsbEnumRecord::kMissing)
      continue;
    char name[32];
    std::snprintf(name, sizeof name, "VID_%04X&PID_%04X", device.vendor_id, device.product_id);
    auto key =
        std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.name == name; });
    if (key == keys.end())
      key = keys.insert(keys.end(), UsbEnumKey{name, {}});
    key->instances.push_back(enum_instance(device));
  }
  return keys;
}

}  // namespace platform::devices
