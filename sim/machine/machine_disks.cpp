/*
 * Turns a Machine into the MachineFacts that platform/devices reads. Each machine device, in
 * devices() order, gives a USB record, plus a disk record if it has a scsi entry. Each scenario
 * scsi_disk then gives a disk record, paired by index with scsi_disk_models. Volume sizes come
 * from sending READ CAPACITY(10) to each disk's SCSI target, so building the facts runs a command
 * on every target that exists.
 */
#include "sim/machine/machine_disks.h"

#include <array>

#include "platform/devices/stable_hash.h"

namespace sim {
namespace {

namespace dev = platform::devices;

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kFirstPartition = kMiB;
constexpr char kStorageController[] = "/devices/pci0000:00/0000:00:1f.2";

// What READ CAPACITY(10) says, in bytes; 0 when the target does not answer.
uint64_t capacity_bytes(ScsiTargetModel& target) {
  // Opcode 0x25 with the rest of the CDB zero.
  const std::array<uint8_t, 10> read_capacity{0x25};
  std::array<uint8_t, 8> answer{};
  const ScsiReply reply =
      target.execute(read_capacity, ScsiDirection::kFromDevice, answer, /*timeout_seconds=*/10);
  // Any failed or non-GOOD reply gives capacity 0, which leaves every volume with length 0.
  if (reply.host != ScsiHostResult::kOk || reply.status != kScsiGood)
    return 0;
  // Big-endian: the first four bytes are the last block's address and the next four the block
  // length. Last 131071 with block 512 gives 131072 × 512 = 64 MiB.
  uint64_t last = 0, block = 0;
  for (size_t i = 0; i < 4; ++i) {
    last = last << 8 | answer[i];
    block = block << 8 | answer[4 + i];
  }
  return (last + 1) * block;
}

// A partition table splits the disk in equal parts from 1 MiB on; without
// one, the disk (or the CD-ROM) is a single volume.
std::vector<dev::VolumeFacts> volumes_of(const ScsiSpec& spec, uint64_t capacity) {
  std::vector<dev::VolumeFacts> volumes;
  const std::vector<VolumeSpec> specs = spec.all_volumes();
  const bool whole = spec.type == ScsiType::kCdRom || spec.partition_table == PartitionTable::kNone;
  // Space after the first 1 MiB is split evenly and rounded down to whole MiB. A 64 MiB disk with
  // 3 volumes gives 21 MiB each, starting at 1, 22 and 43 MiB. No volumes, or a disk of 1 MiB or
  // less, gives 0.
  const uint64_t share = specs.empty() || capacity <= kFirstPartition
                             ? 0
                             : (capacity - kFirstPartition) / specs.size() / kMiB * kMiB;
  // In the whole-disk case only the first volume spec is used: number 0, offset 0, the full
  // capacity, and the block node with no digit. Partitions get numbers from 1, e.g. "sdb" gives
  // "/dev/sdb1".
  for (size_t i = 0; i < specs.size() && (!whole || i == 0); ++i) {
    dev::VolumeFacts volume;
    volume.partition_number = whole ? 0 : static_cast<uint32_t>(i + 1);
    volume.starting_offset = whole ? 0 : kFirstPartition + i * share;
    volume.length = whole ? capacity : share;
    // Only the first character of the letter is kept; no letter gives 0.
    volume.letter = specs[i].letter.empty() ? 0 : specs[i].letter[0];
    volume.block_node = "/dev/" + spec.block_node + (whole ? "" : std::to_string(i + 1));
    if (!specs[i].mount_point.empty())
      volume.mount_points = {specs[i].mount_point};
    volumes.push_back(volume);
  }
  return volumes;
}

dev::DiskFacts disk_facts(const ScsiSpec& spec, const std::string& controller_place,
                          ScsiTargetModel* target) {
  dev::DiskFacts disk;
  const std::string host = std::to_string(spec.host);
  // For host 2 and LUN 0 this appends "/host2/target2:0:0/2:0:0:0" to the controller's place.
  disk.place = controller_place + "/host" + host + "/target" + host + ":0:0/" + host +
               ":0:0:" + std::to_string(spec.lun);
  disk.type = spec.type == ScsiType::kCdRom ? dev::StorageType::kCdRom : dev::StorageType::kDisk;
  disk.identity = {spec.vendor, spec.product, spec.revision};
  disk.lun = static_cast<unsigned>(spec.lun);
  disk.kernel_name = spec.block_node;
  disk.generic_node = "/dev/" + spec.generic_node;
  disk.block_node = "/dev/" + spec.block_node;
  disk.number = dev::storage_number(spec.block_node);
  switch (spec.partition_table) {
    case PartitionTable::kMbr:
      disk.partition_style = dev::PartitionStyle::kMbr;
      break;
    case PartitionTable::kGpt:
      disk.partition_style = dev::PartitionStyle::kGpt;
      break;
    case PartitionTable::kNone:
      disk.partition_style = dev::PartitionStyle::kRaw;
      break;
  }
  // A CD-ROM always reports raw, whatever partition table the scenario gives.
  if (spec.type == ScsiType::kCdRom)
    disk.partition_style = dev::PartitionStyle::kRaw;
  // When the scenario gives no signature, one is derived from the block node name.
  disk.mbr_signature =
      spec.disk_signature.value_or(dev::stable_hash("signature:" + spec.block_node));
  // With no target the capacity is 0.
  disk.volumes = volumes_of(spec, target ? capacity_bytes(*target) : 0);
  return disk;
}

bool uas(const UsbDeviceSpec& spec) {
  constexpr uint8_t kUasProtocol = 0x62;
  // Only a mass-storage interface (class 0x08) with this protocol makes the disk report the SCSI
  // bus instead of USB storage.
  for (const UsbInterfaceSpec& interface : spec.interfaces) {
    if (interface.interface_class == 0x08 && interface.interface_protocol == kUasProtocol)
      return true;
  }
  return false;
}

const MachineDevice* parent_of(const Machine& machine, const MachineDevice& device) {
  // Root hubs have an empty parent_name and every built name is non-empty, so root hubs get null.
  for (const MachineDevice& each : machine.devices()) {
    if (each.name == device.parent_name)
      return &each;
  }
  return nullptr;
}

uint8_t connection_speed(UsbSpeed speed) {
  switch (speed) {
    case UsbSpeed::kLow:
      return dev::kSpeedLow;
    case UsbSpeed::kFull:
      return dev::kSpeedFull;
    case UsbSpeed::kHigh:
      return dev::kSpeedHigh;
    case UsbSpeed::kSuper:
      return dev::kSpeedSuper;
  }
  // Reached only for a value outside the enum.
  return dev::kSpeedHigh;
}

dev::UsbEnumRecord enum_record(const std::string& name) {
  if (name == "partial")
    return dev::UsbEnumRecord::kPartial;
  // "partial" and "missing" are recognised; any other text, empty included, gives a full record.
  return name == "missing" ? dev::UsbEnumRecord::kMissing : dev::UsbEnumRecord::kFull;
}

// What the hub requests answer about the device and its port.
void add_port_facts(const MachineDevice& device, dev::UsbDeviceFacts& usb) {
  const UsbDeviceSpec& spec = device.spec;
  usb.speed = connection_speed(spec.speed);
  usb.port_count = spec.ports;
  usb.manufacturer = spec.manufacturer;
  usb.product = spec.product;
  usb.languages = spec.languages;
  usb.descriptors = device.descriptors();
  for (const UsbInterfaceSpec& interface : spec.interfaces)
    usb.interface_classes.push_back(interface.interface_class);
  usb.connection_status = spec.connection_status;
  usb.hub_name = spec.hub_name;
  usb.driver_key = spec.driver_key;
  usb.enum_record = enum_record(spec.enum_record);
}

}  // namespace

dev::MachineFacts machine_facts(const Machine& machine) {
  dev::MachineFacts facts;
  for (const MachineDevice& device : machine.devices()) {
    dev::UsbDeviceFacts usb;
    usb.place = device.sysfs_path;
    const MachineDevice* parent = parent_of(machine, device);
    usb.parent_place = parent ? parent->sysfs_path : "";
    usb.sysfs_name = device.name;
    usb.controller = device.root_hub ? device.pci_slot : "";
    usb.bus = device.bus;
    usb.devnum = device.devnum;
    usb.port = device.port;
    usb.vendor_id = device.spec.vendor_id;
    usb.product_id = device.spec.product_id;
    usb.bcd_device = device.spec.bcd_device;
    usb.bcd_usb = device.spec.bcd_usb;
    usb.serial = device.spec.serial;
    usb.hub = device.spec.device_class == 0x09;
    usb.root_hub = device.root_hub;
    usb.eject_veto = device.spec.eject_veto;
    add_port_facts(device, usb);
    facts.usb_devices.push_back(usb);

    if (!device.spec.scsi)
      continue;
    dev::DiskFacts disk =
        disk_facts(*device.spec.scsi, device.sysfs_path + "/" + device.name + ":1.0",
                   device.models.scsi.get());
    disk.usb_place = device.sysfs_path;
    // A device with a UAS interface shows the SCSI bus; any other mass-storage device shows USB
    // storage.
    disk.bus = uas(device.spec) ? dev::StorageBus::kScsi : dev::StorageBus::kUsbStorage;
    disk.instance = dev::device_instance(device.spec.serial, device.sysfs_path);
    facts.disks.push_back(disk);
  }
  const auto& scsi_disks = machine.scenario().scsi_disks;
  // Relies on scsi_disk_models holding one model per scsi_disk in the same order, as the Machine
  // constructor builds it.
  for (size_t i = 0; i < scsi_disks.size(); ++i) {
    dev::DiskFacts disk =
        disk_facts(scsi_disks[i], kStorageController, machine.scsi_disk_models()[i].get());
    disk.bus = dev::StorageBus::kScsi;
    disk.instance = dev::device_instance("", disk.place);
    facts.disks.push_back(disk);
  }
  return facts;
}

}  // namespace sim
