#pragma once
// The machine as the platform shows it, built from the facts a backend
// gathered: device nodes with their numbers and tree, interface lists, drive
// letters, volume names and MountedDevices values, and the objects that
// names open.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/machine_facts.h"

namespace platform::devices {

// What a name opens: a disk, or one of its volumes.
struct OpenTarget {
  std::string disk_place;
  std::optional<uint32_t> partition;  // set for a volume (0: the whole disk)
};

class Topology {
 public:
  explicit Topology(MachineFacts facts);

  const MachineFacts& facts() const { return facts_; }

  std::vector<InterfaceEntry> interface_list(InterfaceClass interface_class, size_t limit) const;
  DevInst parent(DevInst node) const;
  DevInst first_child(DevInst node) const;
  DevInst next_sibling(DevInst node) const;
  std::vector<std::string> hardware_ids(DevInst node) const;
  uint32_t logical_drives() const;
  std::vector<std::string> volume_names(size_t limit) const;
  std::vector<MountedDevice> mounted_devices(size_t limit) const;

  bool has_node(DevInst node) const { return nodes_.count(node) != 0; }
  std::optional<OpenTarget> resolve(const std::string& name) const;
  const DiskFacts* disk(const std::string& place) const;
  const VolumeFacts* volume(const OpenTarget& target) const;
  // The USB device of a node, null for other nodes.
  const UsbDeviceFacts* usb_device(DevInst node) const;
  // The disks below a USB device, its own and those behind hubs.
  std::vector<const DiskFacts*> disks_below(const UsbDeviceFacts& device) const;

  // A hub by its interface name, with or without "\\?\" or "\\.\" in
  // front, in any case; null when there is none.
  const UsbDeviceFacts* hub_named(std::string_view name) const;
  // A host controller's PCI slot by its interface name; empty when unknown.
  std::string controller_named(std::string_view name) const;
  // The first root hub of a host controller.
  const UsbDeviceFacts* root_hub_of(const std::string& controller) const;
  const UsbDeviceFacts* device_on_port(const UsbDeviceFacts& hub, int port) const;
  std::vector<UsbEnumKey> usb_enum_keys() const;

 private:
  enum class Kind { kUsbDevice, kDisk, kVolume };
  struct Node {
    Kind kind;
    size_t index;  // into usb_devices or disks
    DevInst parent = kNoDevInst;
    std::vector<DevInst> children;
  };

  DevInst add_node(const std::string& key, Node node);
  const Node* node(DevInst id) const;
  void name_target(const std::string& name, OpenTarget target);

  MachineFacts facts_;
  std::map<DevInst, Node> nodes_;
  std::vector<DevInst> roots_;  // nodes without a parent, in order
  std::vector<InterfaceEntry> disks_, usb_devices_, volumes_, hubs_, host_controllers_;
  std::map<std::string, OpenTarget> names_;  // lower-case name -> target
};

// The platform-shaped names of one volume.
std::string volume_guid_name(const DiskFacts& disk,
                             const VolumeFacts& volume);  // "\\?\Volume{...}\"
std::string volume_interface_name(const DiskFacts& disk, const VolumeFacts& volume);
std::string disk_device_id(const DiskFacts& disk);
// "usb#root_hub30#usb2", "usb#vid_2109&pid_0817#2-1", or the name the facts give.
std::string hub_device_id(const UsbDeviceFacts& hub);

}  // namespace platform::devices
