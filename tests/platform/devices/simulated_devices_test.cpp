// The devices of the simulated machine as platform/devices shows them.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "platform/devices/devices.h"
#include "platform/devices/mounted_devices_record.h"
#include "sim/machine/install.h"

namespace platform::devices {
namespace {

// Interface path of the default scenario's flash drive. It is used both to check listings and to
// open the disk.
constexpr char kDriveDisk[] =
    "\\\\?\\usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#"
    "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Opens a name on current() and closes it at scope end, so closing the handle also drops any lock
// it holds. The held handle is kInvalidHandle when open fails.
class OpenHandle {
 public:
  explicit OpenHandle(const std::string& name) : handle_(current()->open(name)) {}
  ~OpenHandle() { current()->close(handle_); }
  Handle get() const { return handle_; }

 private:
  Handle handle_;
};

// Sends a 6-byte INQUIRY (opcode 0x12) with a 96-byte allocation length and returns bytes 8 to 10,
// the start of the vendor field. It returns an empty string when the command fails.
std::string inquiry_vendor(Handle handle) {
  std::array<uint8_t, 96> data{};
  scsi::Request request;
  request.cdb = {0x12, 0, 0, 0, static_cast<uint8_t>(data.size())};
  request.cdb_length = 6;
  request.direction = scsi::Direction::kIn;
  request.timeout_seconds = 10;
  request.data = data;
  if (!scsi::execute(handle, request).succeeded())
    return "";
  return std::string(data.begin() + 8, data.begin() + 11);
}

// Rescans, then counts the devices on the bus whose directory name is "002", or returns 0 when
// there is no such bus.
size_t usb_devices_on_bus_2(sim::UsbBus& bus) {
  bus.find_busses();
  bus.find_devices();
  for (const usb::Bus& each : bus.get_busses()) {
    if (each.dirname == "002")
      return each.devices.size();
  }
  return 0;
}

// Copies the default flash drive's spec, then sets the port, the serial and the node suffix, so
// "c" gives sgc and sdc. Any volumes in scsi_base are kept, but the inquiry strings are always
// QRT, Flash Disk and 1.00.
sim::UsbDeviceSpec drive(int port, const std::string& serial, const std::string& node,
                         const sim::ScsiSpec& scsi_base = {}) {
  // Controller 0, its second root hub, the hub device on that root hub, and that hub's first
  // device.
  sim::UsbDeviceSpec spec = sim::default_scenario()
                                .host_controllers[0]
                                .root_hubs[1]
                                .devices[0]
                                .devices[0];  // the default flash drive
  spec.port = port;
  spec.serial = serial;
  spec.scsi = scsi_base;
  spec.scsi->generic_node = "sg" + node;
  spec.scsi->block_node = "sd" + node;
  spec.scsi->vendor = "QRT";
  spec.scsi->product = "Flash Disk";
  spec.scsi->revision = "1.00";
  return spec;
}

// The default machine with the given devices on the free ports of usb2's hub.
sim::Scenario with_devices(std::vector<sim::UsbDeviceSpec> devices) {
  sim::Scenario scenario = sim::default_scenario();
  auto& hub = scenario.host_controllers[0].root_hubs[1].devices[0];
  for (auto& device : devices)
    hub.devices.push_back(std::move(device));
  return scenario;
}

// Tests keep the returned simulation alive for as long as they use current().
std::unique_ptr<sim::InstalledSimulation> install(const sim::Scenario& scenario) {
  return std::make_unique<sim::InstalledSimulation>(sim::Machine::in_memory(scenario));
}

TEST(SimulatedDevices, DefaultMachineShowsTheFlashDriveAtE) {
  auto simulation = install(sim::default_scenario());
  auto devices = current();

  const std::vector<InterfaceEntry> disks = devices->interface_list(InterfaceClass::kDisk, 192);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].path, kDriveDisk);
  // Only bit 4 is set, E minus A.
  EXPECT_EQ(devices->logical_drives(), 1u << ('E' - 'A'));
  EXPECT_EQ(devices->os_major_version(), 10u);

  // The USB device whose first child is the disk carries the identifiers.
  const DevInst usb = devices->parent(disks[0].devinst);
  EXPECT_EQ(devices->first_child(usb), disks[0].devinst);
  EXPECT_EQ(devices->hardware_ids(usb).at(0), "USB\\VID_1209&PID_0001&REV_0100");
  bool listed = false;
  for (const InterfaceEntry& entry : devices->interface_list(InterfaceClass::kUsbDevice, 192))
    listed |=
        entry.devinst == usb &&
        entry.path ==
            "\\\\?\\usb#vid_1209&pid_0001#0123456789ab#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  EXPECT_TRUE(listed);

  // The letter's volume lies on the disk the name opens, and both reach its SCSI target.
  OpenHandle disk(kDriveDisk);
  OpenHandle letter("\\\\.\\e:");
  ASSERT_NE(disk.get(), kInvalidHandle);
  ASSERT_NE(letter.get(), kInvalidHandle);
  const auto number = devices->device_number(disk.get());
  ASSERT_TRUE(number.ok());
  EXPECT_EQ(number.value.device_number, 1u) << "sdb";
  const auto extents = devices->disk_extents(letter.get());
  ASSERT_TRUE(extents.ok());
  ASSERT_EQ(extents.value.size(), 1u);
  EXPECT_EQ(extents.value[0].disk_number, 1u);
  // The partition starts 1 MiB into the disk.
  EXPECT_EQ(extents.value[0].starting_offset, 1u << 20);
  EXPECT_EQ(inquiry_vendor(disk.get()), "QRT");
  EXPECT_EQ(inquiry_vendor(letter.get()), "QRT");
  EXPECT_EQ(devices->disk_extents(disk.get()).error, ENOTTY) << "a disk is no volume";

  // The mount manager's record of E: is the MBR signature and the offset.
  const auto layout = devices->drive_layout(disk.get());
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout.value.style, PartitionStyle::kMbr);
  ASSERT_EQ(layout.value.partitions.size(), 1u);
  const std::vector<MountedDevice> mounted = devices->mounted_devices(192);
  // One drive-letter record and one volume-GUID record for the single volume.
  ASSERT_EQ(mounted.size(), 2u);
  EXPECT_EQ(mounted[0].name, "\\DosDevices\\E:");
  ASSERT_EQ(mounted[0].data.size(), 12u);
  // The record starts with the signature's low byte.
  EXPECT_EQ(mounted[0].data[0], layout.value.mbr_signature & 0xFF);
  EXPECT_EQ(mounted[0].data[6], 0x10) << "offset 0x100000, little-endian";
  EXPECT_EQ(mounted[1].name.substr(0, 11), "\\??\\Volume{");

  // The volume's own name opens it too.
  const std::vector<std::string> volumes = devices->volume_names(192);
  ASSERT_EQ(volumes.size(), 1u);
  // Volume names end in a backslash, which is cut off before the name is opened.
  ASSERT_EQ(volumes[0].back(), '\\');
  OpenHandle volume(volumes[0].substr(0, volumes[0].size() - 1));
  const auto volume_number = devices->device_number(volume.get());
  ASSERT_TRUE(volume_number.ok());
  EXPECT_EQ(volume_number.value.partition_number, 1u);
}

TEST(SimulatedDevices, UnknownNamesAndHandlesFailCleanly) {
  auto simulation = install(sim::default_scenario());
  auto devices = current();
  // errno is cleared so that the ENOENT check sees only what open set.
  errno = 0;
  EXPECT_EQ(devices->open("\\\\.\\F:"), kInvalidHandle);
  EXPECT_EQ(errno, ENOENT);
  // A truncated interface path names no device.
  EXPECT_EQ(devices->open("\\\\?\\USBSTOR#disk&ven_qrt"), kInvalidHandle);
  EXPECT_EQ(devices->device_number(kInvalidHandle).error, EBADF);
  EXPECT_EQ(devices->lock_volume(kInvalidHandle), EBADF);
  devices->close(kInvalidHandle);
  // 12345 serves as a node number that no device has.
  EXPECT_EQ(devices->parent(12345), kNoDevInst);
  EXPECT_TRUE(devices->hardware_ids(12345).empty());
  EXPECT_EQ(devices->eject(12345).config_result, kCrNoSuchDevnode);
}

// Two fresh installs of the same scenario must give the disk the same node number.
TEST(SimulatedDevices, NodeNumbersStayFromOneMachineToTheNext) {
  DevInst first;
  {
    auto simulation = install(sim::default_scenario());
    first = current()->interface_list(InterfaceClass::kDisk, 1).at(0).devinst;
  }
  auto simulation = install(sim::default_scenario());
  EXPECT_EQ(current()->interface_list(InterfaceClass::kDisk, 1).at(0).devinst, first);
}

TEST(SimulatedDevices, LockDismountAndUnlock) {
  sim::ScsiSpec mounted;
  // The second drive has F mounted at /media/stick and G with no mount point.
  mounted.volumes = {{"F", "/media/stick"}, {"G", ""}};
  auto simulation = install(with_devices({drive(3, "SECOND", "c", mounted)}));
  auto devices = current();

  OpenHandle f("\\\\.\\F:");
  OpenHandle g("\\\\.\\G:");
  OpenHandle g_again("\\\\.\\G:");
  EXPECT_EQ(devices->lock_volume(f.get()), EBUSY) << "mounted";
  EXPECT_EQ(devices->lock_volume(g.get()), 0);
  // A lock belongs to one handle. A second handle on the same volume is refused, and a second
  // unlock gives ENOLCK.
  EXPECT_EQ(devices->lock_volume(g_again.get()), EBUSY) << "held by the other handle";
  EXPECT_EQ(devices->unlock_volume(g.get()), 0);
  EXPECT_EQ(devices->unlock_volume(g.get()), ENOLCK);

  EXPECT_EQ(devices->dismount_volume(f.get()), 0);
  EXPECT_EQ(devices->lock_volume(f.get()), 0) << "nothing mounted any more";

  // A fresh handle on G, the port-3 drive's volume. Its reread is counted on that drive's SCSI
  // device at 2-1.3.
  OpenHandle disk("\\\\.\\G:");
  EXPECT_EQ(devices->update_disk_properties(disk.get()), 0);
  EXPECT_EQ(
      simulation->devices().rereads(
          "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.3/2-1.3:1.0/host0/target0:0:0/0:0:0:0"),
      1);
  // The temporary handle closes at the end of the full expression.
  EXPECT_EQ(devices->lock_volume(OpenHandle(kDriveDisk).get()), ENOTTY) << "a disk is no volume";
  // Closing a handle lets its lock go.
  {
    OpenHandle locker("\\\\.\\E:");
    EXPECT_EQ(devices->lock_volume(locker.get()), 0);
  }
  OpenHandle e("\\\\.\\E:");
  EXPECT_EQ(devices->lock_volume(e.get()), 0);
}

TEST(SimulatedDevices, EjectIsVetoedWhileInUseAndRemovesTheDeviceOtherwise) {
  // The port-3 drive vetoes any eject with kVetoDevice. The port-4 drive has G mounted, which
  // vetoes with its partition /dev/sdd1.
  sim::UsbDeviceSpec vetoing = drive(3, "VETO", "c");
  vetoing.eject_veto = kVetoDevice;
  sim::ScsiSpec mounted;
  mounted.volumes = {{"G", "/media/stick"}};
  auto simulation = install(with_devices({vetoing, drive(4, "MOUNTED", "d", mounted)}));
  auto devices = current();

  // Finds the disk whose path holds "#serial&0#" and returns its parent USB node, or kNoDevInst.
  // Paths carry lowercased serials, so callers pass "veto" for VETO.
  auto usb_of = [&](const std::string& serial) {
    for (const InterfaceEntry& disk : devices->interface_list(InterfaceClass::kDisk, 192)) {
      if (disk.path.find("#" + serial + "&0#") != std::string::npos)
        return devices->parent(disk.devinst);
    }
    return kNoDevInst;
  };
  const EjectResult vetoed = devices->eject(usb_of("veto"));
  EXPECT_EQ(vetoed.veto_type, kVetoDevice);
  EXPECT_FALSE(vetoed.ejected());
  const EjectResult busy = devices->eject(usb_of("mounted"));
  EXPECT_EQ(busy.veto_type, kVetoOutstandingOpen);
  EXPECT_EQ(busy.veto_name, "/dev/sdd1");

  OpenHandle e("\\\\.\\E:");
  ASSERT_EQ(inquiry_vendor(e.get()), "QRT");
  const DevInst drive_node = usb_of("0123456789ab");
  // The disk node itself can't be ejected; only the USB device node can.
  EXPECT_EQ(devices->eject(devices->first_child(drive_node)).config_result, kCrFailure)
      << "a disk node is not a USB device";
  EXPECT_TRUE(devices->eject(drive_node).ejected());
  // Three disks before the eject, two after.
  EXPECT_EQ(devices->interface_list(InterfaceClass::kDisk, 192).size(), 2u);
  EXPECT_EQ(devices->logical_drives() & (1u << ('E' - 'A')), 0u);
  // e stays open after its drive is gone, but its commands now fail.
  EXPECT_EQ(inquiry_vendor(e.get()), "") << "the drive is gone";
  EXPECT_EQ(devices->eject(drive_node).config_result, kCrNoSuchDevnode);
  EXPECT_EQ(usb_devices_on_bus_2(simulation->usb_bus()), 4u) << "five before";
}

// Within a hold, lists answer from one reading of the machine. Holds nest, hold only for the
// thread that made them, and an action such as eject reads the machine again and continues from
// that reading.
TEST(SimulatedDevices, AHoldAnswersFromOneReadingUntilAnActionOrItsEnd) {
  sim::ScsiSpec lettered;
  lettered.volumes = {{"F", ""}};
  auto simulation = install(with_devices({drive(3, "SECOND", "c", lettered)}));
  auto devices = current();
  const auto disks = [&] { return devices->interface_list(InterfaceClass::kDisk, 192).size(); };
  const auto unplug_one = [&] {
    // Removes the last disk from the machine facts directly, without telling any hold.
    simulation->devices().change([](MachineFacts& facts) { facts.disks.pop_back(); });
  };
  {
    const TopologyHold outer(*devices);
    ASSERT_EQ(disks(), 2u);
    unplug_one();
    {
      const TopologyHold inner(*devices);
      EXPECT_EQ(disks(), 2u) << "held: the first reading answers";
      EXPECT_EQ(devices->logical_drives(), 1u << ('E' - 'A') | 1u << ('F' - 'A'));
    }
    EXPECT_EQ(disks(), 2u) << "the outer hold is still in force";
    // A hold is its thread's own: another thread reads the machine as it is.
    size_t elsewhere = 0;
    std::thread([&] { elsewhere = disks(); }).join();
    EXPECT_EQ(elsewhere, 1u);
    EXPECT_EQ(disks(), 2u);
    // An action reads the machine anew, and the hold goes on from there.
    EXPECT_EQ(devices->eject(kNoDevInst).config_result, kCrNoSuchDevnode);
    EXPECT_EQ(disks(), 1u);
    unplug_one();
    EXPECT_EQ(disks(), 1u);
  }
  // Both unplugs now show, so no disk is left.
  EXPECT_EQ(disks(), 0u) << "without a hold every list reads the machine";
}

TEST(SimulatedDevices, CdRomUasAndScsiDisksHaveTheirOwnShapes) {
  sim::ScsiSpec cdrom;
  cdrom.type = sim::ScsiType::kCdRom;
  cdrom.volume = "F";
  sim::UsbDeviceSpec uas = drive(4, "UAS1", "d");
  // Setting interface_protocol to 0x62 on this drive gives its disk the scsi shape checked below,
  // with the lowercased serial uas1 as its instance.
  uas.interfaces[0].interface_protocol = 0x62;
  sim::Scenario scenario = with_devices({drive(3, "0123456789AB", "c", cdrom), uas});
  sim::ScsiSpec sata;
  sata.generic_node = "sg9";
  sata.block_node = "sda";
  sata.vendor = "ATA";
  sata.product = "Some SSD";
  sata.revision = "1";
  sata.partition_table = sim::PartitionTable::kGpt;
  sata.volumes = {{"C", "/"}, {"D", ""}};
  // A disk outside USB, so it has no parent node and a generated instance.
  scenario.scsi_disks = {sata};
  auto simulation = install(scenario);
  auto devices = current();

  const auto disks = devices->interface_list(InterfaceClass::kDisk, 192);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].path, kDriveDisk);
  EXPECT_TRUE(
      disks[1].path.starts_with("\\\\?\\scsi#disk&ven_qrt&prod_flash_disk&rev_1.00#uas1&0#"))
      << disks[1].path;
  EXPECT_TRUE(disks[2].path.starts_with("\\\\?\\scsi#disk&ven_ata&prod_some_ssd&rev_1#7&"))
      << disks[2].path;
  EXPECT_EQ(devices->parent(disks[2].devinst), kNoDevInst);
  // C and D on the SATA disk, E on the default drive and F on the CD-ROM: bits 2 to 5.
  EXPECT_EQ(devices->logical_drives(), 0b111100u);

  std::string cdrom_name;
  DevInst cdrom_node = kNoDevInst;
  for (const auto& volume : devices->interface_list(InterfaceClass::kVolume, 192)) {
    if (volume.path.starts_with("\\\\?\\usbstor#cdrom")) {
      cdrom_name = volume.path;
      cdrom_node = volume.devinst;
    }
  }
  EXPECT_EQ(cdrom_name,
            "\\\\?\\usbstor#cdrom&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#"
            "{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_EQ(devices->hardware_ids(cdrom_node).back(), "GenCdRom");
  OpenHandle cd(cdrom_name);
  EXPECT_EQ(devices->device_number(cd.get()).value.device_type, kFileDeviceCdRom);
  EXPECT_EQ(devices->disk_extents(cd.get()).error, ENOTTY);
  bool recorded = false;
  for (const MountedDevice& value : devices->mounted_devices(192)) {
    if (value.name == "\\DosDevices\\F:") {
      std::string text;
      for (size_t i = 0; i < value.data.size(); i += 2)
        text += static_cast<char>(value.data[i]);
      recorded = text == "\\??\\" + cdrom_name.substr(4);
    }
    if (value.name == "\\DosDevices\\C:") {
      // The GPT disk's C: record begins with the marker text instead of a signature.
      EXPECT_EQ(std::string(value.data.begin(), value.data.begin() + 8), "DMIO:ID:");
    }
  }
  EXPECT_TRUE(recorded);
}

TEST(SimulatedDevices, ListsStopAtTheCallersLimits) {
  sim::Scenario scenario = sim::default_scenario();
  // Forty extra SCSI disks with five volumes each, plus the default drive, make 41 disks and 201
  // volumes.
  for (int i = 0; i < 40; ++i) {
    sim::ScsiSpec disk;
    disk.generic_node = "sg" + std::to_string(10 + i);
    // Block names run sdca to sdcz, then sdda to sddn.
    disk.block_node = "sd" + std::string(1, static_cast<char>('c' + i / 26)) +
                      std::string(1, static_cast<char>('a' + i % 26));
    disk.volumes.resize(5);
    // F..Z on the first volume of the first 21 disks: with E, 22 letters.
    if (i < 21)
      disk.volumes[0].letter = std::string(1, static_cast<char>('F' + i));
    scenario.scsi_disks.push_back(disk);
  }
  auto simulation = install(scenario);
  auto devices = current();
  // kMaxDiskRecords stops the disk list at 32.
  EXPECT_EQ(devices->interface_list(InterfaceClass::kDisk, kMaxDiskRecords).size(), 32u);
  EXPECT_EQ(devices->interface_list(InterfaceClass::kDisk, kMaxListEntries).size(), 41u);
  // 201 volumes exist, so 192 here means the list stopped at the limit.
  EXPECT_EQ(devices->interface_list(InterfaceClass::kVolume, kMaxListEntries).size(), 192u);
  EXPECT_EQ(devices->volume_names(kMaxListEntries).size(), 192u);
  EXPECT_EQ(devices->mounted_devices(10).size(), 10u);
  EXPECT_EQ(std::popcount(devices->logical_drives()), 22) << "E and F..Z";
}

TEST(SimulatedDevices, ScenarioLettersMustBeUnique) {
  sim::ScsiSpec twice;
  // E is already the default drive's letter, so building the machine throws.
  twice.volume = "E";
  EXPECT_THROW(sim::Machine::in_memory(with_devices({drive(3, "X", "c", twice)})),
               std::runtime_error);
}

TEST(SimulatedDevices, MountedDevicesRecordFollowsTheVolumes) {
  registry::Registry store(":memory:");
  registry::Key key;
  ASSERT_EQ(store.create_key(registry::HKEY_LOCAL_MACHINE, kMountedDevicesKey, 0,
                             registry::KEY_ALL_ACCESS, &key),
            registry::ERROR_SUCCESS);
  // A stale letter record and an entry of another form are planted before the first write.
  store.set_value(key, "\\DosDevices\\Q:", registry::Value::binary({1, 2, 3}));
  store.set_value(key, "#{kept}", registry::Value::binary({4}));

  auto simulation = install(sim::default_scenario());
  ASSERT_EQ(record_mounted_devices(store, *current()), registry::ERROR_SUCCESS);
  auto names = [&] {
    std::vector<std::string> found;
    std::string name;
    registry::Value value;
    for (uint32_t i = 0; store.enum_value(key, i, &name, &value) == registry::ERROR_SUCCESS; ++i)
      found.push_back(name.substr(0, 11));
    std::sort(found.begin(), found.end());
    return found;
  };
  // The stale Q: record is gone, E: and a volume record were added, and #{kept} is untouched.
  EXPECT_EQ(names(), (std::vector<std::string>{"#{kept}", "\\??\\Volume{", "\\DosDevices"}));
  registry::Value e;
  ASSERT_EQ(store.query_value(key, "\\DosDevices\\E:", &e), registry::ERROR_SUCCESS);
  EXPECT_EQ(e.type, registry::REG_BINARY);
  EXPECT_EQ(e.data, current()->mounted_devices(1).at(0).data);

  const DevInst disk = current()->interface_list(InterfaceClass::kDisk, 1).at(0).devinst;
  // After the only drive is ejected, a second write leaves only the entry that is neither a letter
  // nor a volume record.
  ASSERT_TRUE(current()->eject(current()->parent(disk)).ejected());
  ASSERT_EQ(record_mounted_devices(store, *current()), registry::ERROR_SUCCESS);
  EXPECT_EQ(names(), (std::vector<std::string>{"#{kept}"}));
}

}  // namespace
}  // namespace platform::devices
