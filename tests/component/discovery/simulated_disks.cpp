/*
 * Builds a simulated machine for the discovery tests. The constructor adds a root hub as device 1
 * on bus 2; add_usb_device hangs devices below it, and add_disk adds a disk with an optional
 * volume and attaches its SCSI target to the scsi backend at once. The devices backend is made
 * from facts_ only in install, which also makes it current through a ScopedBackend. PlainDisk
 * answers INQUIRY, TEST UNIT READY and READ CAPACITY and rejects every other opcode with CHECK
 * CONDITION.
 */
#include "tests/component/discovery/simulated_disks.h"

#include <algorithm>
#include <cstring>

namespace discovery_test {
namespace {

constexpr char kControllerPlace[] = "/devices/pci0000:00/0000:00:14.0";
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kReadCapacity = 0x25;
constexpr uint8_t kIllegalRequest[] = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0};

// For example, the root hub's place is the controller place followed by "/usb2".
std::string root_hub_place() {
  return std::string(kControllerPlace) + "/usb2";
}

}  // namespace

sim::ScsiReply PlainDisk::execute(std::span<const uint8_t> cdb, sim::ScsiDirection,
                                  std::span<uint8_t> data, uint32_t) {
  sim::ScsiReply reply;
  switch (cdb[0]) {
    case kInquiry: {
      std::fill(data.begin(), data.end(), 0);
      // With at least 36 bytes, byte 4 gives the additional length, 36 - 5 = 31, and the vendor
      // fills bytes 8 to 15, cut to 8 characters. A shorter buffer is left all zero.
      if (data.size() >= 36) {
        data[4] = 31;
        std::memcpy(data.data() + 8, vendor_.data(), std::min<std::size_t>(vendor_.size(), 8));
      }
      // The whole buffer counts as transferred, even when it is under 36 bytes.
      reply.transferred = data.size();
      return reply;
    }
    case kTestUnitReady:
      return reply;
    case kReadCapacity:
      // A buffer under 8 bytes gets no data but still good status.
      if (data.size() >= 8) {
        const uint8_t answer[8] = {0x00, 0x0F, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00};
        std::memcpy(data.data(), answer, 8);
        reply.transferred = 8;
      }
      return reply;
    default:
      // Any opcode not handled above gets CHECK CONDITION with these sense bytes.
      reply.status = sim::kScsiCheckCondition;
      reply.sense.assign(std::begin(kIllegalRequest), std::end(kIllegalRequest));
      return reply;
  }
}

SimulatedDisks::SimulatedDisks() {
  devices::UsbDeviceFacts root;
  root.place = root_hub_place();
  root.sysfs_name = "usb2";
  root.controller = "0000:00:14.0";
  root.bus = 2;
  root.devnum = 1;
  root.vendor_id = 0x1D6B;
  root.product_id = 0x0003;
  root.bcd_usb = 0x0300;
  root.hub = true;
  root.root_hub = true;
  facts_.usb_devices.push_back(root);
}

std::string SimulatedDisks::add_usb_device(int port, uint16_t vendor_id, uint16_t product_id,
                                           const std::string& serial, uint32_t eject_veto) {
  devices::UsbDeviceFacts device;
  // Port 2 gives sysfs name "2-2" and place ".../usb2/2-2".
  device.sysfs_name = "2-" + std::to_string(port);
  device.place = root_hub_place() + "/" + device.sysfs_name;
  device.parent_place = root_hub_place();
  device.bus = 2;
  // The root hub is device 1, so the first device added gets 2.
  device.devnum = static_cast<int>(facts_.usb_devices.size()) + 1;
  device.port = port;
  device.vendor_id = vendor_id;
  device.product_id = product_id;
  device.bcd_device = 0x0100;
  device.bcd_usb = 0x0300;
  device.serial = serial;
  device.eject_veto = eject_veto;
  facts_.usb_devices.push_back(device);
  return device.place;
}

devices::DiskFacts& SimulatedDisks::add_disk(const std::string& usb_place, uint32_t number,
                                             std::shared_ptr<sim::ScsiTargetModel> target,
                                             char letter, devices::StorageType type, unsigned lun) {
  // The device is looked up only for its serial; an unknown place gives an empty serial.
  const auto usb = std::find_if(facts_.usb_devices.begin(), facts_.usb_devices.end(),
                                [&](const auto& device) { return device.place == usb_place; });
  devices::DiskFacts disk;
  // Number 3 with lun 0 gives "<usb place>:1.0/host3/target3:0:0/3:0:0:0".
  disk.place = usb_place + ":1.0/host" + std::to_string(number) + "/target" +
               std::to_string(number) + ":0:0/" + std::to_string(number) +
               ":0:0:" + std::to_string(lun);
  disk.usb_place = usb_place;
  disk.type = type;
  disk.identity = {"QRT", "Flash Disk", "1.00"};
  disk.lun = lun;
  disk.instance =
      devices::device_instance(usb != facts_.usb_devices.end() ? usb->serial : "", usb_place);
  // Number 0 gives "sdb", and number 3 gives "sde" with block node "/dev/sde".
  disk.kernel_name = "sd" + std::string(1, static_cast<char>('b' + number));
  disk.generic_node = "/dev/sg" + std::to_string(number);
  disk.block_node = "/dev/" + disk.kernel_name;
  disk.number = number;
  disk.partition_style = devices::PartitionStyle::kMbr;
  // Adding the number gives each disk its own signature.
  disk.mbr_signature = 0x5152540 + number;
  if (letter != 0) {
    devices::VolumeFacts volume;
    // A CD-ROM volume takes partition 0 at offset 0; any other takes partition 1 at 1 MiB with
    // block node "/dev/sdb1" for disk 0, and every volume is 64 MiB.
    volume.partition_number = type == devices::StorageType::kCdRom ? 0 : 1;
    volume.starting_offset = volume.partition_number == 0 ? 0 : 1 << 20;
    volume.length = 64ull << 20;
    volume.letter = letter;
    volume.block_node = disk.block_node + (volume.partition_number ? "1" : "");
    volume.mount_points = {"/media/disk" + std::string(1, letter)};
    disk.volumes.push_back(volume);
  }
  scsi_->attach(disk.generic_node, std::move(target));
  facts_.disks.push_back(disk);
  // A reference into facts_.disks, so the next add_disk may invalidate it through push_back.
  return facts_.disks.back();
}

std::shared_ptr<sim::storage::FlashDrive> SimulatedDisks::add_flash_drive(int port) {
  auto drive = std::make_shared<sim::storage::FlashDrive>();
  // Number 0, so the drive's target sits at /dev/sg0 and its disk is "sdb".
  add_disk(add_usb_device(port, 0x1209, 0x0001, "0123456789AB"), 0, drive, 'E');
  return drive;
}

void SimulatedDisks::install(uint32_t os_major_version) {
  backend_ = std::make_shared<devices::SimulatedBackend>(facts_, os_major_version);
  // emplace ends any earlier ScopedBackend before the new one takes effect.
  scoped_devices_.emplace(backend_);
}

}  // namespace discovery_test
