// The Linux backend's own rules that need no sysfs: letters and mounts.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/devices/drive_letters.h"
#include "platform/devices/mount_table.h"
#include "tests/support/temp_folder.h"

namespace platform::devices {
namespace {

// Ten disks of three volumes offer 30 volumes, but C to Z is only 24 letters. Disk 7's third
// volume is the 24th and takes Z, and every volume on disks 8 and 9 keeps letter 0.
TEST(DriveLetters, RunFromCToZInDiskOrderThenStop) {
  std::vector<DiskFacts> disks(10);
  for (DiskFacts& disk : disks)
    disk.volumes.resize(3);
  assign_drive_letters(disks);
  EXPECT_EQ(disks[0].volumes[0].letter, 'C');
  EXPECT_EQ(disks[0].volumes[2].letter, 'E');
  EXPECT_EQ(disks[1].volumes[0].letter, 'F');
  EXPECT_EQ(disks[7].volumes[2].letter, 'Z') << "the 24th volume";
  for (size_t i = 8; i < disks.size(); ++i) {
    for (const VolumeFacts& volume : disks[i].volumes)
      EXPECT_EQ(volume.letter, 0);
  }
}

// After the two-letter prefix, the letters count like spreadsheet columns: sdz is 25 and sdaa is
// 26. A trailing number such as sr1 counts as it stands.
TEST(StorageNumber, CountsKernelNames) {
  EXPECT_EQ(storage_number("sda"), 0u);
  EXPECT_EQ(storage_number("sdb"), 1u);
  EXPECT_EQ(storage_number("sdz"), 25u);
  EXPECT_EQ(storage_number("sdaa"), 26u);
  EXPECT_EQ(storage_number("sdab"), 27u);
  EXPECT_EQ(storage_number("sr1"), 1u);
}

TEST(MountTable, FindsMountPointsByNumberOrSourceAndUnescapesThem) {
  const testing_support::TempFolder folder;
  // The third line mounts sdb1 again below the first, under its own number 0:45, and the last line
  // is not a mount line, so three mounts are read.
  const std::filesystem::path file =
      folder.write("mountinfo",
                   "22 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw\n"
                   "40 22 8:17 / /media/My\\040Stick\\134x rw - vfat /dev/sdb1 rw\n"
                   "41 40 0:45 / /media/My\\040Stick\\134x/inner rw - btrfs /dev/sdb1 rw\n"
                   "garbage\n");
  const std::vector<Mount> mounts = read_mount_table(file.string());
  ASSERT_EQ(mounts.size(), 3u);
  // \040 becomes a space and \134 a backslash. A match on either the number or the source finds
  // both sdb1 mounts, even the one whose number is 0:45.
  EXPECT_EQ(mount_points_of(mounts, "8:17", "/dev/sdb1"),
            (std::vector<std::string>{"/media/My Stick\\x", "/media/My Stick\\x/inner"}));
  // An empty source matches by number alone.
  EXPECT_EQ(mount_points_of(mounts, "8:2", ""), (std::vector<std::string>{"/"}));
  EXPECT_TRUE(mount_points_of(mounts, "8:33", "/dev/sdc1").empty());
  // A missing file gives an empty table, not an error.
  EXPECT_TRUE(read_mount_table("/nonexistent/mountinfo").empty());
}

}  // namespace
}  // namespace platform::devices
