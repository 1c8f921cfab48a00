/*
 * Turns the name a user gives a drive into a node to open. A name starting with "/" is taken as
 * the node unchanged, with the listed disk of that node attached if any. Any other name is matched
 * against each listed disk's serial number, ignoring case, and its USB port, and exactly one match
 * is needed. describe_disk builds the text that the ambiguity message and the consent prompt show.
 */
#include "tools/osprey/device_lookup.h"

#include <algorithm>
#include <cctype>

#include "tools/osprey/exit_status.h"

namespace osprey::tool {

namespace devices = platform::devices;

namespace {

// Serial numbers also show in lower case, in the disks' interface names.
bool same_serial(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

DeviceLookup look_up_device(const std::string& name,
                            const std::vector<devices::DiskLocation>& disks) {
  DeviceLookup lookup;
  // The node is not checked against the list, so an unlisted node still works with no disk
  // attached; when several disks share it, the last one wins.
  if (name.starts_with("/")) {
    lookup.node = name;
    for (const devices::DiskLocation& disk : disks) {
      if (name == disk.generic_node || name == disk.block_node)
        lookup.disk = disk;
    }
    return lookup;
  }
  std::vector<const devices::DiskLocation*> found;
  for (const devices::DiskLocation& disk : disks) {
    // An empty name matches nothing, even a disk whose serial or port is empty.
    if (!name.empty() && (same_serial(name, disk.serial) || name == disk.port))
      found.push_back(&disk);
  }
  if (found.empty()) {
    lookup.status = kExitFailed;
    lookup.error = "no disk with the serial number or USB port " + name +
                   " (a node starts with /dev/); \"osprey disks\" lists them";
    return lookup;
  }
  // E.g. a name that is one disk's serial and another's port finds 2 disks and is refused with
  // each described.
  if (found.size() > 1) {
    lookup.status = kExitUsage;
    lookup.error = name + " names " + std::to_string(found.size()) + " disks:";
    for (const devices::DiskLocation* disk : found)
      lookup.error += " " + describe_disk(*disk) + ";";
    lookup.error += " name one by its node";
    return lookup;
  }
  const devices::DiskLocation& disk = *found.front();
  // The generic node is preferred; the block node serves when there is none.
  lookup.node = disk.generic_node.empty() ? disk.block_node : disk.generic_node;
  if (lookup.node.empty()) {
    lookup.status = kExitFailed;
    lookup.error = name + " names a disk without a node: " + disk.interface_name;
    return lookup;
  }
  lookup.disk = disk;
  return lookup;
}

DeviceLookup look_up_device(const std::string& name) {
  return look_up_device(name, devices::current()->disk_locations());
}

std::string describe_disk(const devices::DiskLocation& disk) {
  // E.g. generic /dev/sg0, block /dev/sdb, port 2-1.2 and no serial give "/dev/sg0 (/dev/sdb, port
  // 2-1.2)"; with only a block node, that node is the text and is not repeated inside the
  // parentheses.
  std::string text = disk.generic_node.empty() ? disk.block_node : disk.generic_node;
  std::string more;
  if (!disk.generic_node.empty() && !disk.block_node.empty())
    more += disk.block_node;
  if (!disk.port.empty())
    more += (more.empty() ? "" : ", ") + std::string("port ") + disk.port;
  if (!disk.serial.empty())
    more += (more.empty() ? "" : ", ") + std::string("serial ") + disk.serial;
  return more.empty() ? text : text + " (" + more + ")";
}

}  // namespace osprey::tool
