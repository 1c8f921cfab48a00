/*
 * Gathers MachineFacts for this Linux machine through libudev. First it collects every USB device,
 * sorted parents first by bus and port path. Then it takes each SCSI device that is a disk or
 * CD-ROM, with its block and generic nodes, its USB parent, and volumes whose mount points come
 * from the mount table. Disks are sorted before CD-ROMs by storage number, and drive letters are
 * assigned only after that sort, so the letters follow it. If no udev context can be created, the
 * facts stay empty. The unique_ptr aliases unref each udev object when they go out of scope.
 */
#include "platform/devices/linux_facts.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/devices/drive_letters.h"
#include "platform/devices/mount_table.h"

namespace platform::devices {
namespace {

// sysfs gives partition starts and sizes in 512-byte units, whatever the device's sector size.
constexpr uint64_t kSectorBytes = 512;
// Extended-partition containers show a size of one or two sectors.
constexpr uint64_t kContainerSectors = 2;

// One overload per udev type, so each pointer alias releases its own kind of object.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using DevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// A missing attribute comes back from libudev as null and becomes an empty string.
std::string text(const char* value) {
  return value ? value : "";
}

std::string attribute(udev_device* device, const char* name) {
  return text(udev_device_get_sysattr_value(device, name));
}

// Empty or non-numeric text gives 0, so a missing attribute reads as 0.
unsigned long number(const std::string& value, int base) {
  return std::strtoul(value.c_str(), nullptr, base);
}

// " 3.10" -> 0x0310.
uint16_t bcd_version(const std::string& version) {
  unsigned major = 0, minor = 0;
  // The minor part is read as hex so its digits land as BCD nibbles; text without a major number
  // gives 0.
  if (std::sscanf(version.c_str(), " %u.%x", &major, &minor) < 1)
    return 0;
  return static_cast<uint16_t>((major << 8) | (minor & 0xFF));
}

std::string node_of(udev_device* device) {
  const char* node = udev_device_get_devnode(device);
  // When udev knows no device node, the node is taken to be /dev/ plus the kernel name.
  return node ? node : "/dev/" + text(udev_device_get_sysname(device));
}

std::string devpath(udev_device* device) {
  // A null device gives an empty place, which is how a root hub ends up with no parent place.
  return device ? text(udev_device_get_devpath(device)) : "";
}

// The devices of a subsystem and devtype, below `parent` when given.
std::vector<DevicePtr> devices_of(udev* context, const char* subsystem, const char* devtype,
                                  udev_device* parent = nullptr) {
  EnumeratePtr enumerate(udev_enumerate_new(context));
  std::vector<DevicePtr> found;
  // If the enumerator cannot be created, the list comes back empty.
  if (!enumerate)
    return found;
  udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
  if (devtype)
    udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", devtype);
  if (parent)
    udev_enumerate_add_match_parent(enumerate.get(), parent);
  udev_enumerate_scan_devices(enumerate.get());
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    DevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    // The parent itself can be among the matches; it is dropped by comparing devpaths.
    if (device && (!parent || devpath(device.get()) != devpath(parent)))
      found.push_back(std::move(device));
  }
  return found;
}

// "2-1.2" -> {1, 2}; "usb2" -> {}.
std::vector<int> port_path(const std::string& sysfs_name) {
  std::vector<int> ports;
  const size_t dash = sysfs_name.find('-');
  if (dash == std::string::npos)
    return ports;
  size_t start = dash + 1;
  while (start <= sysfs_name.size()) {
    const size_t dot = sysfs_name.find('.', start);
    // On the last segment dot is npos, so substr runs to the end: in "2-1.2" the ports read 1,
    // then 2.
    ports.push_back(static_cast<int>(number(sysfs_name.substr(start, dot - start), 10)));
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return ports;
}

// sysfs "speed" in Mbit/s: "1.5", "12", "480", "5000", "10000", "20000".
uint8_t connection_speed(const std::string& speed) {
  // 5000 Mbit/s and up is super speed, 480 high, 12 full, and anything below, including an empty
  // attribute read as 0, is low.
  const double mbits = std::strtod(speed.c_str(), nullptr);
  if (mbits >= 5000)
    return kSpeedSuper;
  if (mbits >= 480)
    return kSpeedHigh;
  return mbits >= 12 ? kSpeedFull : kSpeedLow;
}

// The raw "descriptors" file, read whole: it holds NUL bytes, where a
// sysattr read would stop.
std::vector<uint8_t> descriptor_bytes(udev_device* device) {
  std::vector<uint8_t> bytes;
  // The file is read in chunks until end or error; a missing file gives no bytes.
  const int fd = ::open((text(udev_device_get_syspath(device)) + "/descriptors").c_str(),
                        O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return bytes;
  uint8_t chunk[4096];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  ::close(fd);
  return bytes;
}

// The interface classes, from the configuration's interface descriptors.
std::vector<uint8_t> interface_classes(const std::vector<uint8_t>& descriptors) {
  constexpr size_t kDeviceDescriptorSize = 18;
  constexpr uint8_t kInterfaceType = 4;
  std::vector<uint8_t> classes;
  // The walk steps by each descriptor's length byte, starting after the device descriptor. A
  // length below 2 ends the walk so it cannot stall. Byte 5 of an interface descriptor is its
  // class.
  for (size_t at = kDeviceDescriptorSize; at + 1 < descriptors.size() && descriptors[at] >= 2;
       at += descriptors[at]) {
    if (descriptors[at + 1] == kInterfaceType && at + 5 < descriptors.size())
      classes.push_back(descriptors[at + 5]);
  }
  return classes;
}

UsbDeviceFacts usb_facts(udev_device* device) {
  UsbDeviceFacts facts;
  facts.place = devpath(device);
  facts.sysfs_name = text(udev_device_get_sysname(device));
  // A device with no USB device above it is a root hub, and its plain parent is the host
  // controller.
  udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  facts.parent_place = devpath(parent);
  facts.root_hub = parent == nullptr;
  if (facts.root_hub) {
    udev_device* controller = udev_device_get_parent(device);
    facts.controller = controller ? text(udev_device_get_sysname(controller)) : "";
  }
  facts.bus = static_cast<int>(number(attribute(device, "busnum"), 10));
  facts.devnum = static_cast<int>(number(attribute(device, "devnum"), 10));
  const std::vector<int> ports = port_path(facts.sysfs_name);
  // The port is the last number of the port path; a root hub gets 0.
  facts.port = ports.empty() ? 0 : ports.back();
  facts.vendor_id = static_cast<uint16_t>(number(attribute(device, "idVendor"), 16));
  facts.product_id = static_cast<uint16_t>(number(attribute(device, "idProduct"), 16));
  facts.bcd_device = static_cast<uint16_t>(number(attribute(device, "bcdDevice"), 16));
  facts.bcd_usb = bcd_version(attribute(device, "version"));
  facts.serial = attribute(device, "serial");
  // Device class 0x09 is the USB hub class.
  facts.hub = number(attribute(device, "bDeviceClass"), 16) == 0x09;
  facts.speed = connection_speed(attribute(device, "speed"));
  facts.port_count = static_cast<int>(number(attribute(device, "maxchild"), 10));
  facts.manufacturer = attribute(device, "manufacturer");
  facts.product = attribute(device, "product");
  facts.descriptors = descriptor_bytes(device);
  facts.interface_classes = interface_classes(facts.descriptors);
  return facts;
}

// Parents before children, each hub's devices in port order.
void sort_usb(std::vector<UsbDeviceFacts>& devices) {
  // Within a bus, port paths compare element by element, so a root hub's empty path comes first
  // and {1} sorts before {1, 2}.
  std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    if (a.bus != b.bus)
      return a.bus < b.bus;
    return port_path(a.sysfs_name) < port_path(b.sysfs_name);
  });
}

VolumeFacts volume_facts(udev_device* block, uint32_t partition, uint64_t start_sectors,
                         const std::vector<Mount>& mounts) {
  VolumeFacts volume;
  volume.partition_number = partition;
  // Sector counts become bytes: a start of 2048 gives 1048576.
  volume.starting_offset = start_sectors * kSectorBytes;
  volume.length = number(attribute(block, "size"), 10) * kSectorBytes;
  volume.block_node = node_of(block);
  volume.mount_points = mount_points_of(mounts, attribute(block, "dev"), volume.block_node);
  return volume;
}

// The partition table as udev's probe saw it; a disk with partitions that
// udev has not probed counts as MBR with no signature.
void layout_facts(udev_device* block, bool partitioned, DiskFacts& disk) {
  // Without a "gpt" or "dos" table type, and with no partitions, partition_style keeps its
  // default.
  const std::string type = text(udev_device_get_property_value(block, "ID_PART_TABLE_TYPE"));
  if (type == "gpt") {
    disk.partition_style = PartitionStyle::kGpt;
  } else if (type == "dos" || (type.empty() && partitioned)) {
    disk.partition_style = PartitionStyle::kMbr;
    // The table UUID text is parsed as hex; if it is missing, the signature is 0.
    disk.mbr_signature = static_cast<uint32_t>(
        number(text(udev_device_get_property_value(block, "ID_PART_TABLE_UUID")), 16));
  }
}

void volumes_of(udev* context, udev_device* block, const std::vector<Mount>& mounts,
                DiskFacts& disk) {
  for (const DevicePtr& partition : devices_of(context, "block", "partition", block)) {
    const uint64_t size = number(attribute(partition.get(), "size"), 10);
    // Extended-partition containers are skipped, so they get neither a volume nor a drive letter.
    if (size <= kContainerSectors)
      continue;
    disk.volumes.push_back(volume_facts(
        partition.get(), static_cast<uint32_t>(number(attribute(partition.get(), "partition"), 10)),
        number(attribute(partition.get(), "start"), 10), mounts));
  }
  // Volumes go into partition order, which drive letter assignment relies on.
  std::sort(disk.volumes.begin(), disk.volumes.end(),
            [](const auto& a, const auto& b) { return a.partition_number < b.partition_number; });
  // Runs after the volumes are collected, so it knows whether the disk has partitions.
  layout_facts(block, !disk.volumes.empty(), disk);
  // A disk without a partition table, or a CD-ROM, is one volume when it has a medium.
  if (disk.volumes.empty() && number(attribute(block, "size"), 10) > 0)
    disk.volumes.push_back(volume_facts(block, 0, 0, mounts));
}

std::optional<DiskFacts> disk_facts(udev* context, udev_device* scsi,
                                    const std::vector<Mount>& mounts) {
  DiskFacts disk;
  const unsigned long type = number(attribute(scsi, "type"), 10);
  // Only SCSI peripheral types 0 (direct access) and 5 (CD/DVD) are kept.
  if (type != 0 && type != 5)
    return std::nullopt;
  disk.type = type == 0 ? StorageType::kDisk : StorageType::kCdRom;
  std::vector<DevicePtr> blocks = devices_of(context, "block", "disk", scsi);
  // A SCSI device without a block disk below it is left out.
  if (blocks.empty())
    return std::nullopt;
  udev_device* block = blocks.front().get();
  disk.place = devpath(scsi);
  disk.kernel_name = text(udev_device_get_sysname(block));
  disk.block_node = node_of(block);
  disk.number = storage_number(disk.kernel_name);
  std::vector<DevicePtr> generic = devices_of(context, "scsi_generic", nullptr, scsi);
  // Without a SCSI generic node, the block node stands in as the generic node.
  disk.generic_node = generic.empty() ? disk.block_node : node_of(generic.front().get());
  disk.identity = {attribute(scsi, "vendor"), attribute(scsi, "model"), attribute(scsi, "rev")};
  const std::string address = text(udev_device_get_sysname(scsi));  // "host:channel:target:lun"
  // The LUN is the last field of the SCSI address: "6:0:0:1" gives 1.
  disk.lun = static_cast<unsigned>(number(address.substr(address.rfind(':') + 1), 10));

  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(scsi, "usb", "usb_device");
  udev_device* interface =
      udev_device_get_parent_with_subsystem_devtype(scsi, "usb", "usb_interface");
  if (usb) {
    disk.usb_place = devpath(usb);
    // A USB disk driven by "uas" counts as SCSI; any other USB disk counts as USB storage.
    disk.bus = interface && text(udev_device_get_driver(interface)) == "uas"
                   ? StorageBus::kScsi
                   : StorageBus::kUsbStorage;
    disk.instance = device_instance(attribute(usb, "serial"), disk.usb_place);
  } else {
    disk.bus = StorageBus::kScsi;
    // Without a USB parent, the instance is built from the SCSI place and no serial.
    disk.instance = device_instance("", disk.place);
  }
  volumes_of(context, block, mounts, disk);
  return disk;
}

// Disks by kernel name ("sda" < "sdz" < "sdaa"), then CD-ROMs by number.
void sort_disks(std::vector<DiskFacts>& disks) {
  std::sort(disks.begin(), disks.end(), [](const DiskFacts& a, const DiskFacts& b) {
    if (a.type != b.type)
      return a.type == StorageType::kDisk;
    return a.number < b.number;
  });
}

}  // namespace

MachineFacts gather_linux_facts(const std::string& mount_table_path) {
  MachineFacts facts;
  UdevPtr context(udev_new());
  if (!context)
    return facts;
  for (const DevicePtr& device : devices_of(context.get(), "usb", "usb_device"))
    facts.usb_devices.push_back(usb_facts(device.get()));
  sort_usb(facts.usb_devices);

  // The mount table is read once and shared by every disk.
  const std::vector<Mount> mounts = read_mount_table(mount_table_path);
  for (const DevicePtr& scsi : devices_of(context.get(), "scsi", "scsi_device")) {
    if (auto disk = disk_facts(context.get(), scsi.get(), mounts))
      facts.disks.push_back(std::move(*disk));
  }
  sort_disks(facts.disks);
  // Letters come after the sort, so C: goes to the first volume of the first disk in sorted order.
  assign_drive_letters(facts.disks);
  return facts;
}

}  // namespace platform::devices
