// The Linux backend over a sysfs tree that umockdev fakes for this process
// (the test runs with libumockdev-preload.so.0 preloaded): two USB disks, one
// through usb-storage with two partitions and one through UAS without a
// partition table, and a SATA disk with a GPT, plus a mountinfo file.

#include <linux/fs.h>
#include <umockdev.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/devices/linux_backend.h"

namespace platform::devices {
namespace {

namespace fs = std::filesystem;

constexpr char kXhci[] = "/devices/pci0000:00/0000:00:14.0";
// The stick sits on bus 1 behind usb-storage and the UAS disk on bus 2; the records below hang
// their interfaces and SCSI chains off these places.
constexpr char kStick[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
constexpr char kUas[] = "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
constexpr char kAhci[] = "/devices/pci0000:00/0000:00:17.0";

// Builds one device in umockdev's text record form: a P: line with the sysfs path, then N: (device
// node), E: (udev property), A: (sysfs attribute) and L: (symlink) lines. Each setter appends a
// line and returns *this so that calls chain.
class Record {
 public:
  explicit Record(const std::string& path) { text_ = "P: " + path + "\n"; }
  Record& node(const std::string& name) { return line("N: " + name); }
  Record& property(const std::string& key, const std::string& value) {
    return line("E: " + key + "=" + value);
  }
  Record& attribute(const std::string& key, const std::string& value) {
    // A literal backslash and n follow the value, so the attribute file ends in a newline like a
    // kernel one; read_sysfs stops at it.
    return line("A: " + key + "=" + value + "\\n");
  }
  Record& link(const std::string& key, const std::string& target) {
    return line("L: " + key + "=" + target);
  }
  const std::string& text() const { return text_; }

 private:
  Record& line(const std::string& line) {
    text_ += line + "\n";
    return *this;
  }
  std::string text_;
};

// A USB device with its node under /dev/bus/usb. Bus and devnum are printed with three digits, so
// bus 2, devnum 1 gives bus/usb/002/001. bcdDevice is fixed at 0100, which the hardware id checks
// expect as REV_0100.
Record usb_device(const std::string& path, int bus, int devnum, const char* vendor,
                  const char* product, const char* version, const char* device_class) {
  // 32 bytes hold "bus/usb/" plus two three-digit numbers and a slash.
  char node[32];
  std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", bus, devnum);
  Record record(path);
  record.node(node)
      .property("DEVNAME", std::string("/dev/") + node)
      .property("DEVTYPE", "usb_device")
      .property("SUBSYSTEM", "usb")
      .attribute("busnum", std::to_string(bus))
      .attribute("devnum", std::to_string(devnum))
      .attribute("idVendor", vendor)
      .attribute("idProduct", product)
      .attribute("bcdDevice", "0100")
      .attribute("version", version)
      .attribute("bDeviceClass", device_class);
  return record;
}

// A SCSI disk below `parent` (a USB interface or an ATA port) with its
// generic node and block node.
void add_scsi_disk(std::vector<Record>& out, const std::string& parent, int host,
                   const char* vendor, const char* model, const char* generic, const char* block,
                   int major_minor, const char* size_sectors) {
  const std::string h = std::to_string(host);
  // Path of LUN 0 on target 0 of the given host. For example, host 6 gives
  // host6/target6:0:0/6:0:0:0.
  const std::string device = parent + "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0";
  // There is one record per level of the SCSI chain: host, target, then the device that carries
  // the inquiry strings.
  out.push_back(
      Record(parent + "/host" + h).property("DEVTYPE", "scsi_host").property("SUBSYSTEM", "scsi"));
  out.push_back(Record(parent + "/host" + h + "/target" + h + ":0:0")
                    .property("DEVTYPE", "scsi_target")
                    .property("SUBSYSTEM", "scsi"));
  out.push_back(Record(device)
                    .property("DEVTYPE", "scsi_device")
                    .property("SUBSYSTEM", "scsi")
                    .attribute("type", "0")
                    .attribute("vendor", vendor)
                    .attribute("model", model)
                    .attribute("rev", "1.00"));
  out.push_back(Record(device + "/scsi_generic/" + generic)
                    .node(std::string(generic) + "=00")
                    .property("DEVNAME", std::string("/dev/") + generic)
                    .property("SUBSYSTEM", "scsi_generic"));
  // The block record is pushed last, so out.back() is the disk that partition_table decorates. Its
  // major is always 8, and size counts 512-byte sectors.
  out.push_back(Record(device + "/block/" + block)
                    .node(block)
                    .property("DEVNAME", std::string("/dev/") + block)
                    .property("DEVTYPE", "disk")
                    .property("SUBSYSTEM", "block")
                    .attribute("dev", "8:" + std::to_string(major_minor))
                    .attribute("size", size_sectors));
}

// Adds the partition-table udev properties to a record that is already in the vector, through the
// reference that callers take with out.back().
Record& partition_table(Record& record, const char* type, const char* uuid) {
  return record.property("ID_PART_TABLE_TYPE", type).property("ID_PART_TABLE_UUID", uuid);
}

// A partition record below its disk's sysfs path, named by the disk name plus the number, so sdb
// and 5 give sdb5. Start and size are in sectors.
Record partition(const std::string& disk_path, const std::string& block, int number, int minor,
                 const char* start, const char* size) {
  const std::string name = block + std::to_string(number);
  Record record(disk_path + "/" + name);
  record.node(name)
      .property("DEVNAME", "/dev/" + name)
      .property("DEVTYPE", "partition")
      .property("SUBSYSTEM", "block")
      .attribute("dev", "8:" + std::to_string(minor))
      .attribute("partition", std::to_string(number))
      .attribute("start", start)
      .attribute("size", size);
  return record;
}

// Two PCI controllers and two root hubs, then a usb-storage stick with a dos table, a UAS disk
// with no table and a SATA disk with a GPT. Records go in parent-before-child order.
std::vector<Record> machine() {
  std::vector<Record> out;
  out.push_back(Record(kXhci).property("SUBSYSTEM", "pci"));
  out.push_back(Record(kAhci).property("SUBSYSTEM", "pci"));
  // Bus 1's hub reports version 2.00 and bus 2's reports 3.00; the hub names expected later are
  // root_hub20 for usb1 and root_hub30 for usb2.
  out.push_back(usb_device(std::string(kXhci) + "/usb1", 1, 1, "1d6b", "0002", " 2.00", "09"));
  out.push_back(usb_device(std::string(kXhci) + "/usb2", 2, 1, "1d6b", "0003", " 3.00", "09"));

  // Only the stick has a serial, and its lowercased form is the instance expected in both its disk
  // and USB device paths. The empty remove attribute is the file that eject writes to.
  out.push_back(usb_device(kStick, 1, 2, "0781", "5567", " 2.00", "00")
                    .attribute("serial", "4C530001231030111234")
                    .attribute("remove", ""));
  const std::string stick_interface = std::string(kStick) + "/1-1:1.0";
  out.push_back(Record(stick_interface)
                    .property("DEVTYPE", "usb_interface")
                    .property("SUBSYSTEM", "usb")
                    .link("driver", "../../../../../../bus/usb/drivers/usb-storage"));
  add_scsi_disk(out, stick_interface, 6, "SanDisk ", "Cruzer Blade    ", "sg1", "sdb", 16,
                "30031872");
  // Tests expect this table back as an MBR layout whose signature is 0x1a2b3c4d.
  partition_table(out.back(), "dos", "1a2b3c4d");
  const std::string sdb = stick_interface + "/host6/target6:0:0/6:0:0:0/block/sdb";
  out.push_back(partition(sdb, "sdb", 1, 17, "2048", "20000000"));
  // Tests expect this two-sector entry to be skipped: sdb gets letters only for partitions 1 and
  // 5, and the disk has just two volumes.
  out.push_back(partition(sdb, "sdb", 2, 18, "20002048", "2"));  // the extended container
  out.push_back(partition(sdb, "sdb", 5, 21, "20004096", "10000000"));

  // The UAS device has no serial attribute, so its instance is generated.
  out.push_back(usb_device(kUas, 2, 2, "1209", "0001", " 3.20", "00").attribute("remove", ""));
  const std::string uas_interface = std::string(kUas) + "/2-1:1.0";
  out.push_back(Record(uas_interface)
                    .property("DEVTYPE", "usb_interface")
                    .property("SUBSYSTEM", "usb")
                    .link("driver", "../../../../../../bus/usb/drivers/uas"));
  // Vendor and model keep the blank padding of inquiry data, which the names must trim.
  add_scsi_disk(out, uas_interface, 7, "QRT     ", "Flash Disk      ", "sg2", "sdc", 32,
                "16777216");

  const std::string ata = std::string(kAhci) + "/ata1";
  out.push_back(Record(ata).property("DEVTYPE", "ata_port").property("SUBSYSTEM", "ata_port"));
  // Minor 0 makes sda 8:0, so its partitions sda1 and sda2 are 8:1 and 8:2, and sda2 is the one
  // mounted at / below.
  add_scsi_disk(out, ata, 0, "ATA     ", "Samsung SSD 860 ", "sg0", "sda", 0, "500118192");
  partition_table(out.back(), "gpt", "9d3f1e2a-0000-4000-8000-000000000001");
  const std::string sda = ata + "/host0/target0:0:0/0:0:0:0/block/sda";
  out.push_back(partition(sda, "sda", 1, 1, "2048", "1048576"));
  out.push_back(partition(sda, "sda", 2, 2, "1050624", "499067535"));
  return out;
}

// Handler for ioctls on /dev/sdc. It counts BLKRRPART requests in the int behind counter and
// completes them with 0; every other request fails with ENOTTY. Returning TRUE marks the request
// as handled.
gboolean count_reread(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer counter) {
  if (umockdev_ioctl_client_get_request(client) == BLKRRPART) {
    ++*static_cast<int*>(counter);
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
  }
  return TRUE;
}

class LinuxDevices : public testing::Test {
 protected:
  // Skips unless the umockdev preload is in place. It then loads every record, hooks the reread
  // counter onto /dev/sdc and writes a mountinfo into the testbed root. The backend is built last,
  // on that file, after the whole tree exists.
  void SetUp() override {
    if (std::getenv("UMOCKDEV_DIR") == nullptr &&
        std::string(std::getenv("LD_PRELOAD") ?: "").find("umockdev") == std::string::npos)
      GTEST_SKIP() << "needs libumockdev-preload.so.0 preloaded";
    testbed_ = umockdev_testbed_new();
    for (const Record& record : machine()) {
      GError* error = nullptr;
      // ASSERT returns from SetUp at the first record that fails, printing its text and the GError
      // message.
      ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, record.text().c_str(), &error))
          << record.text() << (error ? error->message : "");
    }
    reread_handler_ = umockdev_ioctl_base_new();
    // rereads_ is passed by address, so the counter lives in the fixture for as long as the
    // handler can fire.
    g_signal_connect(reread_handler_, "handle-ioctl", G_CALLBACK(count_reread), &rereads_);
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_, "/dev/sdc", reread_handler_, &error));

    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    mountinfo_ = fs::path(root) / "mountinfo";
    g_free(root);
    // Two mounts: sda2 (8:2) at /, and sdb1 (8:17) at a path where \040 stands for a space. sdb1
    // being mounted is what vetoes ejecting the stick later.
    std::ofstream(mountinfo_) << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                 "40 22 8:17 / /media/user/My\\040Stick rw,nosuid shared:2 - "
                                 "vfat /dev/sdb1 rw,uid=1000\n";
    backend_ = std::make_shared<LinuxBackend>(mountinfo_.string());
  }

  void TearDown() override {
    // The backend is released before the testbed and handler it uses are unreffed.
    backend_.reset();
    if (testbed_)
      g_object_unref(testbed_);
    if (reread_handler_)
      g_object_unref(reread_handler_);
  }

  // Returns the first line of a file under /sys, without its newline, or an empty string when the
  // file is missing or empty.
  std::string read_sysfs(const std::string& path) {
    std::ifstream in("/sys" + path);
    std::string text;
    std::getline(in, text);
    return text;
  }

  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* reread_handler_ = nullptr;
  int rereads_ = 0;
  fs::path mountinfo_;
  std::shared_ptr<LinuxBackend> backend_;
};

TEST_F(LinuxDevices, DisksAreNamedFromTheirOwnIdentifiers) {
  // Disks come in the order sda, sdb, sdc: SATA, stick, UAS.
  const auto disks = backend_->interface_list(InterfaceClass::kDisk, kMaxListEntries);
  ASSERT_EQ(disks.size(), 3u);
  const std::string tail = "&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  // The SATA disk has no USB serial. After the prefix, which already holds "7&", come exactly
  // eight hex digits, then "&0" and the disk class tail.
  const std::string ssd_prefix = "\\\\?\\scsi#disk&ven_ata&prod_samsung_ssd_860&rev_1.00#7&";
  EXPECT_TRUE(disks[0].path.starts_with(ssd_prefix) &&
              disks[0].path.find_first_not_of("0123456789abcdef", ssd_prefix.size()) ==
                  ssd_prefix.size() + 8 &&
              disks[0].path.substr(ssd_prefix.size() + 8) == "&0" + tail)
      << disks[0].path << " (not on USB: a generated instance)";
  EXPECT_EQ(
      disks[1].path,
      "\\\\?\\usbstor#disk&ven_sandisk&prod_cruzer_blade&rev_1.00#4c530001231030111234" + tail);
  EXPECT_TRUE(disks[2].path.starts_with("\\\\?\\scsi#disk&ven_qrt&prod_flash_disk&rev_1.00#7&"))
      << disks[2].path << " (UAS, no serial number)";

  // Port enumeration names the USB device with the same instance as its disk.
  const auto usb = backend_->interface_list(InterfaceClass::kUsbDevice, kMaxListEntries);
  ASSERT_EQ(usb.size(), 2u);
  EXPECT_EQ(usb[0].path,
            "\\\\?\\usb#vid_0781&pid_5567#4c530001231030111234#"
            "{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  const std::string uas_instance = usb[1].path.substr(26, 12);
  EXPECT_NE(disks[2].path.find("#" + uas_instance + "&0#"), std::string::npos)
      << usb[1].path << " / " << disks[2].path;

  const auto hubs = backend_->interface_list(InterfaceClass::kHub, kMaxListEntries);
  ASSERT_EQ(hubs.size(), 2u);
  EXPECT_EQ(hubs[0].path, "\\\\?\\usb#root_hub20#usb1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  EXPECT_EQ(hubs[1].path, "\\\\?\\usb#root_hub30#usb2#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  // Only the first entry is checked: the controller at kXhci, named by its PCI address.
  EXPECT_EQ(backend_->interface_list(InterfaceClass::kHostController, 9).at(0).path,
            "\\\\?\\pci#0000:00:14.0#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}");
}

TEST_F(LinuxDevices, TreeLinksUsbDevicesDisksAndVolumes) {
  const auto disks = backend_->interface_list(InterfaceClass::kDisk, kMaxListEntries);
  ASSERT_EQ(disks.size(), 3u);
  // The SATA disk hangs off no USB device, so it has no parent node.
  EXPECT_EQ(backend_->parent(disks[0].devinst), kNoDevInst) << "SATA";
  const DevInst stick = backend_->parent(disks[1].devinst);
  EXPECT_EQ(backend_->first_child(stick), disks[1].devinst);
  EXPECT_EQ(backend_->hardware_ids(stick).at(0), "USB\\VID_0781&PID_5567&REV_0100");
  EXPECT_EQ(backend_->hardware_ids(disks[1].devinst).at(0),
            "USBSTOR\\DiskSanDisk_Cruzer_Blade____1.00");
  const DevInst first_volume = backend_->first_child(disks[1].devinst);
  const DevInst second_volume = backend_->next_sibling(first_volume);
  EXPECT_NE(second_volume, kNoDevInst);
  // sdb has partitions 1, 2 and 5, yet only two volumes follow the disk.
  EXPECT_EQ(backend_->next_sibling(second_volume), kNoDevInst) << "the container is no volume";
  // The stick's parent is its root hub, and the hub itself has no parent.
  EXPECT_EQ(backend_->parent(backend_->parent(stick)), kNoDevInst) << "the root hub's";
}

TEST_F(LinuxDevices, LettersFollowDiskAndPartitionOrder) {
  // C: sda1, D: sda2, E: sdb1, F: sdb5, G: sdc (a whole-disk volume).
  EXPECT_EQ(backend_->logical_drives(), 0b1111100u);
  struct Case {
    const char* name;
    uint32_t disk;
    uint32_t partition;
    // Offset is the partition's start sector times 512. The whole-disk volume G has partition
    // number 0 and offset 0.
    uint64_t offset;
  } cases[] = {{"\\\\.\\C:", 0, 1, 2048 * 512ull},
               {"\\\\.\\D:", 0, 2, 1050624 * 512ull},
               {"\\\\.\\E:", 1, 1, 2048 * 512ull},
               {"\\\\.\\F:", 1, 5, 20004096 * 512ull},
               {"\\\\.\\G:", 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle handle = backend_->open(c.name);
    ASSERT_NE(handle, kInvalidHandle);
    const auto number = backend_->device_number(handle);
    EXPECT_EQ(number.value.device_number, c.disk);
    EXPECT_EQ(number.value.partition_number, c.partition);
    const auto extents = backend_->disk_extents(handle);
    ASSERT_TRUE(extents.ok());
    ASSERT_EQ(extents.value.size(), 1u);
    EXPECT_EQ(extents.value[0].disk_number, c.disk);
    EXPECT_EQ(extents.value[0].starting_offset, c.offset);
    backend_->close(handle);
  }
  // There are only five volumes, so H opens nothing.
  EXPECT_EQ(backend_->open("\\\\.\\H:"), kInvalidHandle);
}

TEST_F(LinuxDevices, PartitionTablesAndMountedDevices) {
  const Handle stick = backend_->open("\\\\.\\E:");
  const auto layout = backend_->drive_layout(stick);
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(layout.value.style, PartitionStyle::kMbr);
  // The signature is the dos table's UUID "1a2b3c4d" read as a hex number.
  EXPECT_EQ(layout.value.mbr_signature, 0x1a2b3c4du);
  // sdb1 and sdb5 are listed; the two-sector entry is not.
  ASSERT_EQ(layout.value.partitions.size(), 2u);
  EXPECT_EQ(layout.value.partitions[1].number, 5u);
  backend_->close(stick);
  const Handle ssd = backend_->open("\\\\.\\C:");
  EXPECT_EQ(backend_->drive_layout(ssd).value.style, PartitionStyle::kGpt);
  backend_->close(ssd);
  const Handle uas = backend_->open("\\\\.\\G:");
  EXPECT_EQ(backend_->drive_layout(uas).value.style, PartitionStyle::kRaw);
  backend_->close(uas);

  const auto values = backend_->mounted_devices(kMaxListEntries);
  // Returns the data of the record with that name, or an empty vector when none matches.
  auto value_of = [&](const std::string& name) {
    for (const MountedDevice& value : values) {
      if (value.name == name)
        return value.data;
    }
    return std::vector<uint8_t>{};
  };
  EXPECT_EQ(value_of("\\DosDevices\\E:"),
            (std::vector<uint8_t>{0x4d, 0x3c, 0x2b, 0x1a, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0}));
  // 8 bytes of marker plus 16 bytes of id.
  EXPECT_EQ(value_of("\\DosDevices\\C:").size(), 24u) << "DMIO:ID: and the partition's id";
  // There is one volume name per lettered volume, five in all.
  EXPECT_EQ(backend_->volume_names(kMaxListEntries).size(), 5u);
}

TEST_F(LinuxDevices, EjectWritesRemoveUnlessAVolumeIsMounted) {
  const auto usb = backend_->interface_list(InterfaceClass::kUsbDevice, kMaxListEntries);
  ASSERT_EQ(usb.size(), 2u);
  // sdb1 is mounted, so the stick's eject is refused with that partition as the veto name, and its
  // remove file stays empty.
  const EjectResult mounted = backend_->eject(usb[0].devinst);
  EXPECT_EQ(mounted.config_result, kCrRemoveVetoed);
  EXPECT_EQ(mounted.veto_type, kVetoOutstandingOpen);
  EXPECT_EQ(mounted.veto_name, "/dev/sdb1");
  EXPECT_EQ(read_sysfs(std::string(kStick) + "/remove"), "");

  // Nothing on the UAS disk is mounted, so eject goes through by writing 1 to its remove
  // attribute.
  EXPECT_TRUE(backend_->eject(usb[1].devinst).ejected());
  EXPECT_EQ(read_sysfs(std::string(kUas) + "/remove"), "1");
}

TEST_F(LinuxDevices, VolumeLockRereadAndDismount) {
  const Handle g = backend_->open("\\\\.\\G:");
  ASSERT_NE(g, kInvalidHandle);
  // G is sdc's whole-disk volume and nothing on it is mounted, so the lock is granted.
  EXPECT_EQ(backend_->lock_volume(g), 0);
  EXPECT_EQ(backend_->update_disk_properties(g), 0);
  // /dev/sdc is the only node with the counting handler, and the reread reaches it once.
  EXPECT_EQ(rereads_, 1) << "BLKRRPART on /dev/sdc";
  EXPECT_EQ(backend_->dismount_volume(g), 0) << "nothing mounted";
  EXPECT_EQ(backend_->unlock_volume(g), 0);
  backend_->close(g);

  const auto disks = backend_->interface_list(InterfaceClass::kDisk, kMaxListEntries);
  // Opened by its interface path, sdc is a disk handle, not a volume handle.
  const Handle disk = backend_->open(disks[2].path);
  EXPECT_EQ(backend_->lock_volume(disk), ENOTTY) << "a disk is no volume";
  backend_->close(disk);
  EXPECT_EQ(backend_->os_major_version(), 10u);
}

}  // namespace
}  // namespace platform::devices
