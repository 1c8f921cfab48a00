// The disk table on a simulated machine: scans by drive letter and by
// interface name, own-device detection, CD-ROM volumes, letter searches,
// opening and closing, and the table limits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/trace/trace.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"

namespace {

using discovery_test::kFlashDiskName;
using discovery_test::PlainDisk;
using discovery_test::SimulatedDisks;
using osprey::testing::ComPtr;
using osprey::testing::create;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
namespace devices = platform::devices;
namespace trace = platform::trace;

// A plain disk whose TEST UNIT READY gets `unready` as its answer; it keeps
// the operation codes it is sent.
class UnreadyDisk final : public sim::ScsiTargetModel {
 public:
  // Only TEST UNIT READY gets `unready`; every other command goes to a plain disk that reports
  // "OTHER".
  explicit UnreadyDisk(sim::ScsiReply unready) : unready_(std::move(unready)) {}
  sim::ScsiReply execute(std::span<const uint8_t> cdb, sim::ScsiDirection direction,
                         std::span<uint8_t> data, uint32_t timeout_seconds) override {
    // Recorded before dispatch, so a test can check what was sent and what never was.
    opcodes.push_back(cdb[0]);
    return cdb[0] == kTestUnitReady ? unready_
                                    : plain_.execute(cdb, direction, data, timeout_seconds);
  }

  // SCSI operation codes: 0x00 is TEST UNIT READY and 0x25 is READ CAPACITY(10).
  static constexpr uint8_t kTestUnitReady = 0x00;
  static constexpr uint8_t kReadCapacity = 0x25;
  std::vector<uint8_t> opcodes;

 private:
  PlainDisk plain_{"OTHER"};
  sim::ScsiReply unready_;
};

// Reads the first volumeCount bytes of driveLetters; the letters are not zero-terminated within
// that count.
std::string letters(const DiskRecord& record) {
  return std::string(record.driveLetters, record.volumeCount);
}

class DiskTable : public ::testing::Test {
 protected:
  void SetUp() override { create(IID_IOspreyCtrl, ctrl_); }

  int32_t scan() {
    // Zeroed before every scan, so a second scan in the same test and the spare 33rd record show
    // only what this scan wrote.
    std::memset(records_, 0, sizeof records_);
    return ctrl_->ScanDiskPathBySymbolicName(records_);
  }

  SimulatedDisks machine_;
  ComPtr<IOspreyCtrl> ctrl_;
  // One record more than a scan may fill, to see that it stops.
  DiskRecord records_[33] = {};
};

TEST_F(DiskTable, ScanFindsTheFlashDriveWithItsLetter) {
  machine_.add_flash_drive();
  machine_.install();
  trace::Capture capture;
  EXPECT_EQ(scan(), 1);
  const DiskRecord& record = records_[0];
  EXPECT_EQ(record.present, 1);
  EXPECT_EQ(record.ready, 1);
  EXPECT_EQ(record.ownDevice, 1);
  EXPECT_STREQ(record.interfaceName, kFlashDiskName);
  EXPECT_STREQ(record.hardwareId, "USB\\VID_1209&PID_0001&REV_0100");
  EXPECT_NE(record.devInst, 0u);
  EXPECT_EQ(letters(record), "E");
  // INQUIRY data keeps the vendor identification from byte 8, so "QRT" starts there.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.inquiry) + 8, 3), "QRT");
  // READ CAPACITY(10) data holds the block length big-endian in bytes 4 to 7; byte 6 being 0x02
  // gives 0x00000200 = 512.
  EXPECT_EQ(record.capacity[6], 0x02);  // 512-byte blocks
  // Records after the last disk found stay all zero.
  EXPECT_EQ(records_[1].present, 0);
  EXPECT_EQ(records_[1].interfaceName[0], '\0');
  const auto lines = capture.debug_lines();
  EXPECT_THAT(lines, Contains("SymbolicName:"));
  EXPECT_THAT(lines, Contains(" @@ Parse_USB_Device_Information"));
  EXPECT_THAT(lines, Contains(" @@ GetDriveLetterForGPTFormat"));
  EXPECT_THAT(lines, Contains("  VolumCount[0]=DRIVE E"));
}

TEST_F(DiskTable, OwnDeviceByMarkOrWithTheProductFilterOff) {
  // The flash drive sits at port 1 and the disk from vendor 0x0BDA at port 2; only the first
  // counts as the maker's until the product filter is off.
  machine_.add_flash_drive(1);
  const std::string other = machine_.add_usb_device(2, 0x0BDA, 0x9210, "OTHER0001");
  machine_.add_disk(other, 1, std::make_shared<PlainDisk>("OTHER"), 'F');
  machine_.install();
  EXPECT_EQ(scan(), 1);
  ASSERT_EQ(records_[1].present, 1);
  EXPECT_EQ(records_[0].ownDevice, 1);
  EXPECT_EQ(records_[1].ownDevice, 0);
  EXPECT_EQ(letters(records_[1]), "F");

  // After this the same disk from vendor 0x0BDA is counted as own on the next scan.
  EXPECT_NE(ctrl_->DisableProductFilter(), 0);
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(records_[1].ownDevice, 1);
}

TEST_F(DiskTable, CdromVolumeOfAFoundDiskAddsItsLetter) {
  const auto drive = machine_.add_flash_drive();
  // A CD-ROM volume on the same USB device and drive model folds into the flash drive's record, so
  // the record holds two letters: E then F.
  machine_.add_disk(machine_.facts().usb_devices.back().place, 1, drive, 'F',
                    devices::StorageType::kCdRom, 1);
  machine_.install();
  trace::Capture capture;
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(letters(records_[0]), "EF");
  EXPECT_EQ(records_[1].interfaceName[0], '\0');  // no record of its own
  EXPECT_THAT(capture.debug_lines(), Contains("  1.VolumCount > 1"));
  EXPECT_THAT(capture.debug_lines(), Contains(" @@ GetVolumLetterEx"));
}

TEST_F(DiskTable, CdromOfItsOwnIsTheMakersWhenItAnswersTheVendorRead) {
  // Only a CD-ROM: no disk of the same device to fold into.
  sim::storage::FlashDriveConfig config;
  // The vendor "QRT" is what lets this CD-ROM pass as the maker's, unlike the "OTHER" one below.
  config.identity = {"QRT", "CD", "1.00", "XXXX", "SN1"};
  auto drive = std::make_shared<sim::storage::FlashDrive>(config);
  const std::string ours = machine_.add_usb_device(1, 0x1209, 0x0002, "SN1");
  machine_.add_disk(ours, 0, drive, 'G', devices::StorageType::kCdRom);
  const std::string theirs = machine_.add_usb_device(2, 0x0BDA, 0x9210, "SN2");
  machine_
      .add_disk(theirs, 1, std::make_shared<PlainDisk>("OTHER"), 'H', devices::StorageType::kCdRom)
      .identity = {"OTHER", "CD-ROM", "2.00"};
  machine_.install();
  EXPECT_EQ(scan(), 1);
  ASSERT_THAT(std::string(records_[0].interfaceName),
              ::testing::StartsWith("\\\\?\\usbstor#cdrom"));
  EXPECT_EQ(records_[0].present, 1);
  EXPECT_EQ(records_[0].ownDevice, 1);
  EXPECT_EQ(letters(records_[0]), "G");
  EXPECT_EQ(records_[1].present, 1);
  EXPECT_EQ(records_[1].ownDevice, 0);
  EXPECT_EQ(letters(records_[1]), "H");
}

TEST_F(DiskTable, OlderPlatformsFindLettersThroughTheMountedDevices) {
  // A volume over the whole medium, as flash drives come: the mounted
  // devices record it by its name.
  const std::string place = machine_.add_usb_device(2, 0x1209, 0x0001, "0123456789AB");
  devices::DiskFacts& disk =
      machine_.add_disk(place, 0, std::make_shared<sim::storage::FlashDrive>(), 'E');
  // Raw style with partition 0 at offset 0 means the volume covers the whole medium.
  disk.partition_style = devices::PartitionStyle::kRaw;
  disk.volumes[0].partition_number = 0;
  disk.volumes[0].starting_offset = 0;
  machine_.install(5);
  trace::Capture capture;
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(letters(records_[0]), "E");
  EXPECT_THAT(capture.debug_lines(), Contains(" @@ GetVolumLetterOfFlashDrive"));
  EXPECT_THAT(capture.debug_lines(), Not(Contains(" @@ GetDriveLetterForGPTFormat")));
}

TEST_F(DiskTable, DiskWithoutAVolumeHasNoLetters) {
  const std::string place = machine_.add_usb_device(1, 0x1209, 0x0001, "0123456789AB");
  // Letter 0 means the disk has no volume, so volumeCount stays 0.
  machine_.add_disk(place, 0, std::make_shared<sim::storage::FlashDrive>(), 0);
  machine_.install(5);
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(records_[0].volumeCount, 0);
}

TEST_F(DiskTable, ScanStopsAtThirtyTwoRecords) {
  // 40 disks, each on its own USB device, against a table of 32: records 0 to 31 fill and the 33rd
  // stays zero.
  for (int i = 0; i < 40; ++i) {
    const std::string place = machine_.add_usb_device(
        1 + i, 0x1209, static_cast<uint16_t>(0x0100 + i), "SN" + std::to_string(i));
    machine_.add_disk(place, static_cast<uint32_t>(i), std::make_shared<PlainDisk>("QRT"), 0);
  }
  machine_.install();
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(records_[31].present, 1);
  EXPECT_EQ(records_[32].present, 0);
  EXPECT_EQ(records_[32].interfaceName[0], '\0');
}

TEST_F(DiskTable, TwentyFourLettersFillTheRecordWithoutSpillingOver) {
  const std::string place = machine_.add_usb_device(1, 0x1209, 0x0001, "0123456789AB");
  devices::DiskFacts& disk =
      machine_.add_disk(place, 0, std::make_shared<sim::storage::FlashDrive>(), 'C');
  // Adds D to Z to the C volume, 24 letters in all; partition n starts at n << 26, so D, partition
  // 2, starts at 128 MiB.
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    devices::VolumeFacts volume = disk.volumes[0];
    volume.partition_number = static_cast<uint32_t>(letter - 'C' + 1);
    volume.starting_offset = uint64_t{volume.partition_number} << 26;
    volume.letter = letter;
    disk.volumes.push_back(volume);
  }
  machine_.install();
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(letters(records_[0]), "CDEFGHIJKLMNOPQRSTUVWXYZ");
  // The record still reads back all 24 letters, and letterSearchWork staying 0 is the check that
  // nothing was written past them.
  EXPECT_EQ(records_[0].letterSearchWork, 0);
}

TEST_F(DiskTable, DevicesBeyondTheListLimitAreLeftOut) {
  // 192 USB devices without disks come first in the list; the flash
  // drive's own USB device lies beyond the limit.
  for (int i = 0; i < 192; ++i)
    machine_.add_usb_device(1 + i, 0x1209, 0x0F00, "PAD" + std::to_string(i));
  // Behind 192 padding devices its USB device is out of the list, so the hardware ID stays empty,
  // yet the disk and its letter are still found.
  machine_.add_flash_drive(200);
  machine_.install();
  EXPECT_EQ(scan(), 1);
  EXPECT_EQ(records_[0].present, 1);
  EXPECT_EQ(records_[0].hardwareId[0], '\0');
  EXPECT_EQ(letters(records_[0]), "E");
}

TEST_F(DiskTable, LetterScanProbesCToZ) {
  machine_.add_flash_drive();
  machine_.install();
  DiskRecord records[24] = {};
  // Entry k stands for drive letter 'C' + k, so E: is entry 2.
  EXPECT_EQ(ctrl_->ScanDiskPath(records), 1);
  for (int k = 0; k < 24; ++k)
    EXPECT_EQ(records[k].present, k == 'E' - 'C' ? 1 : 0) << k;
  EXPECT_EQ(records[2].ready, 1);
  EXPECT_EQ(records[2].ownDevice, 0);  // not this scan's business
  EXPECT_EQ(records[2].interfaceName[0], '\0');
}

TEST_F(DiskTable, OpeningByLetterAndByNameFillsTheTableEntry) {
  machine_.add_flash_drive();
  machine_.install();
  HANDLE handles[OSPREY_DISK_HANDLES];
  std::fill(std::begin(handles), std::end(handles), INVALID_HANDLE_VALUE);
  // Index 0 is C:, index 2 is E:; a failed open leaves the entry at INVALID_HANDLE_VALUE.
  EXPECT_EQ(ctrl_->OpenDiskPath(handles, 0), 0);  // no drive C:
  EXPECT_EQ(handles[0], INVALID_HANDLE_VALUE);
  EXPECT_EQ(ctrl_->OpenDiskPath(handles, 2), 1);  // E:
  EXPECT_NE(handles[2], INVALID_HANDLE_VALUE);
  EXPECT_EQ(ctrl_->OpenDiskPath(handles, 255), 0);  // past Z:
  EXPECT_EQ(handles[255], INVALID_HANDLE_VALUE);

  trace::Capture capture;
  // Index 30 is past the letter range; opening by name may use any entry of the table.
  EXPECT_EQ(ctrl_->OpenDiskPathBySymbolicName(handles, 30, kFlashDiskName), 1);
  ASSERT_NE(handles[30], INVALID_HANDLE_VALUE);
  char expected[64];
  // The trace prints the handle as 32-bit hex, so the expected line is built the same way.
  std::snprintf(expected, sizeof expected, "OpenDiskPathBySymbolicName(Index=30, Handle=%x)",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(handles[30])));
  EXPECT_THAT(capture.debug_lines(), Contains(std::string(expected)));
  BYTE inquiry[128] = {};
  EXPECT_EQ(ctrl_->ReadInquery(handles, 30, inquiry), 1);
  EXPECT_EQ(std::memcmp(inquiry + 36, "VU3A", 4), 0);

  // Every close answers 1, even for entry 0, which never opened; the trace then shows
  // INVALID_HANDLE_VALUE as ffffffff.
  for (BYTE index : {BYTE{2}, BYTE{30}, BYTE{0}})
    EXPECT_EQ(ctrl_->CloseDiskPath(handles, index), 1);
  EXPECT_THAT(capture.debug_lines(), Contains("CloseDiskPath(Index=0, Handle=ffffffff)"));
  EXPECT_EQ(ctrl_->ReadInquery(handles, 30, inquiry), 0);  // closed
}

// INQUIRY answered makes a disk present; it is ready only when TEST UNIT
// READY went through with GOOD status, and only then is its capacity read.
TEST_F(DiskTable, DiskThatIsNotReadyIsPresentAndItsCapacityIsNotRead) {
  // Two ways of not being ready: the request itself times out while status stays GOOD, or the disk
  // answers CHECK CONDITION with sense key 2, not ready.
  sim::ScsiReply request_failed;
  request_failed.host = sim::ScsiHostResult::kTimedOut;  // status stays GOOD
  sim::ScsiReply check_condition;
  check_condition.status = sim::kScsiCheckCondition;
  check_condition.sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0};  // no medium
  for (const auto& [name, unready] : {std::pair{"request failed", request_failed},
                                      std::pair{"CHECK CONDITION", check_condition}}) {
    SCOPED_TRACE(name);
    // A fresh machine for each case, so the first case's disk is gone in the second; the component
    // from SetUp is reused.
    SimulatedDisks machine;
    const auto disk = std::make_shared<UnreadyDisk>(unready);
    machine.add_disk(machine.add_usb_device(3, 0x0781, 0x5567, "SERIAL1"), 0, disk, 'F');
    machine.install();
    DiskRecord records[32] = {};
    EXPECT_EQ(ctrl_->ScanDiskPathBySymbolicName(records), 1);
    EXPECT_EQ(records[0].present, 1);
    EXPECT_EQ(records[0].ready, 0);
    EXPECT_THAT(disk->opcodes, Contains(UnreadyDisk::kTestUnitReady));
    EXPECT_THAT(disk->opcodes, Not(Contains(UnreadyDisk::kReadCapacity)));
    // The capacity bytes stay zero because READ CAPACITY was never sent.
    EXPECT_THAT(std::vector<BYTE>(std::begin(records[0].capacity), std::end(records[0].capacity)),
                ::testing::Each(0));
  }
}

// A handle is a file descriptor: the component closes only those it opened
// and still holds, so neither a zero-filled table (fd 0, standard input) nor
// a second close of an entry reaches a descriptor it does not own.
TEST_F(DiskTable, ClosingTouchesOnlyHandlesTheComponentHolds) {
  const auto stub = std::make_shared<discovery_test::StubDevices>(EIO);
  devices::ScopedBackend scoped(stub);
  // Zero-filled, so entry 0 holds descriptor 0.
  HANDLE handles[OSPREY_DISK_HANDLES] = {};
  EXPECT_EQ(ctrl_->CloseDiskPath(handles, 0), 1);
  HANDLE volume = nullptr;
  // Locking an entry the component never opened fails, and unlocking with what it left answers 0;
  // neither closes anything.
  EXPECT_NE(ctrl_->Disk_Lock(handles, 0, &volume), 1);
  EXPECT_EQ(ctrl_->Disk_Unlock(handles, 0, volume), 0);
  EXPECT_THAT(stub->closed, ::testing::IsEmpty());

  // The stub's next open hands back 41, so the test knows which descriptor the component owns.
  stub->opens_as = reinterpret_cast<HANDLE>(intptr_t{41});
  ctrl_->OpenDiskPathBySymbolicName(handles, 7, kFlashDiskName);
  ASSERT_EQ(handles[7], stub->opens_as);
  EXPECT_EQ(ctrl_->CloseDiskPath(handles, 7), 1);
  // The second close still answers 1, yet descriptor 41 is closed only once.
  EXPECT_EQ(ctrl_->CloseDiskPath(handles, 7), 1);
  EXPECT_THAT(stub->closed, ElementsAre(stub->opens_as));
}

}  // namespace
