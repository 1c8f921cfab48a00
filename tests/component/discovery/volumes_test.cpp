// Locking, unlocking and dismounting a disk's volume, and safe removal, on a
// simulated machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "component/discovery/volumes.h"
#include "platform/trace/trace.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"

namespace {

using discovery_test::kFlashDiskName;
using discovery_test::SimulatedDisks;
using osprey::testing::ComPtr;
using osprey::testing::create;
using ::testing::Contains;
using ::testing::ElementsAre;
namespace devices = platform::devices;
namespace trace = platform::trace;

// Each test opens disk handles in handles_, and TearDown closes indices 0 to 3.
class Volumes : public ::testing::Test {
 protected:
  void SetUp() override {
    create(IID_IOspreyCtrl, ctrl_);
    // Every slot starts as INVALID_HANDLE_VALUE, so closing a slot that was never opened is
    // harmless.
    std::fill(std::begin(handles_), std::end(handles_), INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    for (BYTE index = 0; index < 4; ++index)
      ctrl_->CloseDiskPath(handles_, index);
  }
  // The flash drive's disk, its volume unmounted unless `mounted`.
  void flash_drive(bool mounted, char letter = 'E') {
    // The USB device goes on port 2, and its place ties the disk to it.
    const std::string place = machine_.add_usb_device(2, 0x1209, 0x0001, "0123456789AB");
    devices::DiskFacts& disk =
        machine_.add_disk(place, 0, std::make_shared<sim::storage::FlashDrive>(), letter);
    // The empty check covers a disk added without a volume, as with letter 0 below.
    if (!mounted && !disk.volumes.empty())
      disk.volumes[0].mount_points.clear();
  }
  void open_disk(BYTE index = 0) {
    // A disk must be opened at an index before it can be locked there.
    ASSERT_EQ(ctrl_->OpenDiskPathBySymbolicName(handles_, index, kFlashDiskName), 1);
  }

  SimulatedDisks machine_;
  ComPtr<IOspreyCtrl> ctrl_;
  HANDLE handles_[OSPREY_DISK_HANDLES];
};

TEST_F(Volumes, LockHandsOutTheLockedVolumeAndUnlockGivesItBack) {
  flash_drive(false);
  machine_.install();
  open_disk();
  HANDLE volume = INVALID_HANDLE_VALUE;
  trace::Capture capture;
  EXPECT_EQ(ctrl_->Disk_Lock(handles_, 0, &volume), 1);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  EXPECT_THAT(capture.debug_lines(), ElementsAre("Disk_Lock(0)"));

  // Held: a second lock of the same volume gives up after four attempts.
  HANDLE second = INVALID_HANDLE_VALUE;
  // A second handle to the same disk, at index 1, while index 0 still holds the lock.
  open_disk(1);
  const uint64_t before = platform::clock::monotonic_ms();
  EXPECT_EQ(ctrl_->Disk_Lock(handles_, 1, &second), 0);
  // The failed lock takes 900 ms by the monotonic clock.
  EXPECT_EQ(platform::clock::monotonic_ms() - before, 900u);
  ctrl_->Disk_Unlock(handles_, 1, second);  // closes it

  EXPECT_EQ(ctrl_->Disk_Unlock(handles_, 0, volume), 1);
  // Every Disk_Unlock call rereads the disk, including the one for the failed lock, so the count
  // is 2.
  EXPECT_EQ(machine_.backend().rereads(machine_.facts().disks[0].place), 2);
  HANDLE again = INVALID_HANDLE_VALUE;
  EXPECT_EQ(ctrl_->Disk_Lock(handles_, 0, &again), 1);
  EXPECT_EQ(ctrl_->Disk_Unlock(handles_, 0, again), 1);
}

TEST_F(Volumes, DiskWithoutAVolumeLocksNothingAndUnlockOnlyRefreshes) {
  // Letter 0 gives a disk with no volume to lock.
  flash_drive(false, 0);
  machine_.install();
  open_disk();
  HANDLE volume = nullptr;
  EXPECT_EQ(ctrl_->Disk_Lock(handles_, 0, &volume), 1);
  EXPECT_EQ(volume, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ctrl_->Disk_Unlock(handles_, 0, volume), 1);
  // An unlock with INVALID_HANDLE_VALUE still rereads the disk once.
  EXPECT_EQ(machine_.backend().rereads(machine_.facts().disks[0].place), 1);
}

TEST_F(Volumes, LockOfADiskThatIsNotOpenReturnsThePlatformError) {
  flash_drive(false);
  machine_.install();
  HANDLE volume = nullptr;
  trace::Capture capture;
  // Index 3 was never opened, so the lock fails with a platform error code greater than 1.
  const int32_t result = ctrl_->Disk_Lock(handles_, 3, &volume);
  EXPECT_GT(result, 1);
  char expected[32];
  // The error is traced in lowercase hex after "Disk_Lock_Err=".
  std::snprintf(expected, sizeof expected, "Disk_Lock_Err=%x", static_cast<unsigned>(result));
  EXPECT_THAT(capture.debug_lines(), ElementsAre("Disk_Lock(3)", expected));
  // The output handle is left as it was on failure.
  EXPECT_EQ(volume, nullptr);
}

// A failed request gives the platform's error code, never the raw errno:
// EPERM is 1 and would read as success.
TEST_F(Volumes, LockErrorsAreThePlatformsCodes) {
  // Each errno maps to one platform code, and the lock and all three file-system builders return
  // the same code.
  const std::pair<int, int32_t> cases[] = {{EPERM, 5},   {EACCES, 5}, {EBUSY, 170}, {ENOENT, 2},
                                           {ENODEV, 21}, {ENXIO, 21}, {EIO, 31},    {EBADF, 31}};
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(error);
    // The failing backend is in place only for this iteration.
    devices::ScopedBackend failing(std::make_shared<discovery_test::StubDevices>(error));
    HANDLE handles[OSPREY_DISK_HANDLES] = {};
    HANDLE volume = nullptr;
    FSParamRecord record{};
    EXPECT_EQ(ctrl_->Disk_Lock(handles, 0, &volume), code);
    EXPECT_EQ(ctrl_->BuildPhyDiskFileSystem(handles, 0, &record), code);
    EXPECT_EQ(ctrl_->BuildPhyDiskFileSystemW(handles, 0, &record), code);
    EXPECT_EQ(ctrl_->BuildPhyDiskFileSystemExW(handles, 0, &record, 0), code);
  }
}

TEST_F(Volumes, DismountIsSkippedOnlyOnVersionSixWithoutForce) {
  struct Case {
    uint32_t os_major;
    BYTE force;
    bool dismounts;
  };
  // Only major version 6 without force skips the dismount; the scoped trace reads 60, 61 or 100.
  for (const Case c : {Case{6, 0, false}, Case{6, 1, true}, Case{10, 0, true}}) {
    SCOPED_TRACE(c.os_major * 10 + c.force);
    SimulatedDisks machine;
    const std::string place = machine.add_usb_device(2, 0x1209, 0x0001, "0123456789AB");
    machine.add_disk(place, 0, std::make_shared<sim::storage::FlashDrive>(), 'E');
    machine.install(c.os_major);
    HANDLE handles[OSPREY_DISK_HANDLES] = {};
    ASSERT_EQ(ctrl_->OpenDiskPathBySymbolicName(handles, 0, kFlashDiskName), 1);
    trace::Capture capture;
    EXPECT_EQ(osprey::discovery::DisMountVolume(handles[0], c.force), 1);
    EXPECT_THAT(capture.debug_lines(), ElementsAre("DisMountVolume"));
    // A dismounted volume can be locked.
    HANDLE volume = INVALID_HANDLE_VALUE;
    // The volume stays mounted when the dismount is skipped, so the lock fails and returns 0.
    EXPECT_EQ(ctrl_->Disk_Lock(handles, 0, &volume), c.dismounts ? 1 : 0);
    // Disk_Unlock is called even after a failed lock, so the disk is reread and the handle
    // released either way.
    ctrl_->Disk_Unlock(handles, 0, volume);
    ctrl_->CloseDiskPath(handles, 0);
  }
}

TEST_F(Volumes, DismountOfADiskThatIsNotOpenFails) {
  flash_drive(true);
  machine_.install();
  trace::Capture capture;
  // An invalid handle fails at the device number lookup, and the second trace line reports it.
  EXPECT_EQ(osprey::discovery::DisMountVolume(INVALID_HANDLE_VALUE, 1), 0);
  ASSERT_EQ(capture.debug_lines().size(), 2u);
  EXPECT_THAT(capture.debug_lines()[1], ::testing::StartsWith("GetDeviceNumber_Err="));
}

class SafeRemoval : public Volumes {
 protected:
  // Scans the disks and returns the device node of the first record; the EXPECT reports a failed
  // scan without ending the test.
  DWORD disk_node() {
    DiskRecord records[32] = {};
    EXPECT_EQ(ctrl_->ScanDiskPathBySymbolicName(records), 1);
    return records[0].devInst;
  }
};

TEST_F(SafeRemoval, EjectsTheUsbDeviceAboveTheDisk) {
  flash_drive(false);
  machine_.install();
  std::string removed;
  machine_.backend().on_removed([&](const std::string& place) { removed = place; });
  EXPECT_EQ(ctrl_->DeviceSafeRemoval(disk_node()), 1);
  // The removed device is the USB device that flash_drive added last.
  EXPECT_EQ(removed, machine_.facts().usb_devices.back().place);
}

TEST_F(SafeRemoval, VetoedEjectIsTriedThreeTimesHalfASecondApart) {
  // The volume stays mounted, so every removal attempt is vetoed.
  flash_drive(true);  // a mounted volume vetoes the removal
  machine_.install();
  const DWORD node = disk_node();
  trace::Capture capture;
  const uint64_t before = platform::clock::monotonic_ms();
  const int32_t result = ctrl_->DeviceSafeRemoval(node);
  // 1500 ms is three 500 ms waits, one for each vetoed attempt.
  EXPECT_EQ(platform::clock::monotonic_ms() - before, 1500u);
  // After the last veto, the veto code itself is returned.
  EXPECT_EQ(result, static_cast<int32_t>(devices::kCrRemoveVetoed));
  const auto lines = capture.debug_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("Eject vetoed"); }),
            3);
}

}  // namespace
