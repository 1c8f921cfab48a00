// File systems on a disk of the handle table: the variant chosen, the device
// number handed over, and the retries with a forced dismount.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/trace/trace.h"
#include "tests/component/discovery/fake_fs.h"
#include "tests/component/discovery/simulated_disks.h"
#include "tests/osprey/component_fixture.h"

namespace {

using discovery_test::SimulatedDisks;
using osprey::testing::ComPtr;
using osprey::testing::create;
using ::testing::ElementsAre;
namespace trace = platform::trace;

// The disk number given to add_disk; the library must receive it, not the handle slot index.
constexpr uint32_t kDiskNumber = 3;

class PhyDiskFileSystems : public ::testing::Test {
 protected:
  // One USB device on port 2 with disk 3 at letter E; the table is scanned and the first disk
  // opened into slot 5, the index every test passes.
  void SetUp() override {
    ASSERT_TRUE(fs_.loaded());
    create(IID_IOspreyCtrl, ctrl_);
    const std::string place = machine_.add_usb_device(2, 0x1209, 0x0001, "0123456789AB");
    machine_.add_disk(place, kDiskNumber, std::make_shared<sim::storage::FlashDrive>(), 'E');
    machine_.install();
    // Every slot starts as INVALID_HANDLE_VALUE, so only slot 5 holds an opened disk.
    std::fill(std::begin(handles_), std::end(handles_), INVALID_HANDLE_VALUE);
    DiskRecord records[32] = {};
    ASSERT_EQ(ctrl_->ScanDiskPathBySymbolicName(records), 1);
    ASSERT_EQ(ctrl_->OpenDiskPathBySymbolicName(handles_, 5, records[0].interfaceName), 1);
  }
  // Closes what SetUp opened, including after a failed test.
  void TearDown() override { ctrl_->CloseDiskPath(handles_, 5); }

  // Keeps capture order, so ElementsAre checks both count and sequence.
  static std::vector<std::string> lines_starting(const trace::Capture& capture,
                                                 const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : capture.debug_lines())
      if (line.starts_with(start))
        found.push_back(line);
    return found;
  }

  FakeFs fs_;
  SimulatedDisks machine_;
  ComPtr<IOspreyCtrl> ctrl_;
  HANDLE handles_[OSPREY_DISK_HANDLES];
};

TEST_F(PhyDiskFileSystems, ModeByteChoosesTheVariant) {
  struct Case {
    BYTE mode;
    const char* export_name;
  };
  // Mode 0x0C goes to the NoUMount export and 0x03 to the plain one.
  for (const Case c : {Case{0x0C, "knlfs_BuildPhyDiskFileSystemNoUMount"},
                       Case{0x03, "knlfs_BuildPhyDiskFileSystem"}}) {
    fs_.answer({0});
    FSParamRecord record{};
    record.mode = c.mode;
    EXPECT_EQ(ctrl_->BuildPhyDiskFileSystem(handles_, 5, &record), 1);
    ASSERT_EQ(fs_.calls().size(), 1u);
    EXPECT_STREQ(fs_.calls()[0].export_name, c.export_name);
    // The argument is the disk number 3, not the slot index 5.
    EXPECT_EQ(fs_.calls()[0].argument, kDiskNumber);
  }
}

TEST_F(PhyDiskFileSystems, WideFormRetriesTwiceAfterAForcedDismount) {
  // The single code 5 repeats, so every attempt fails: one try plus two retries gives three calls,
  // with one dismount before each retry, and the result is 0.
  fs_.answer({5});
  char16_t label[] = u"LABEL";
  FSParamRecord record{};
  record.strings[1].wide = label;
  trace::Capture capture;
  EXPECT_EQ(ctrl_->BuildPhyDiskFileSystemW(handles_, 5, &record), 0);
  EXPECT_EQ(fs_.calls().size(), 3u);
  // The retry still sees the converted label, and the record gets the caller's buffer back at the
  // end.
  EXPECT_STREQ(fs_.calls()[2].strings[1], "LABEL");
  EXPECT_EQ(wide_string(record, 1), label);
  EXPECT_THAT(lines_starting(capture, "BuildPhyDiskFileSystem_Error:"),
              ElementsAre("BuildPhyDiskFileSystem_Error:5", "BuildPhyDiskFileSystem_Error:5",
                          "BuildPhyDiskFileSystem_Error:5"));
  EXPECT_EQ(lines_starting(capture, "DisMountVolume").size(), 2u);
  EXPECT_THAT(
      lines_starting(capture, "Index="),
      ElementsAre("Index=5, DeviceNumber=3", "Index=5, DeviceNumber=3", "Index=5, DeviceNumber=3"));
}

TEST_F(PhyDiskFileSystems, WideFormStopsAtTheFirstSuccess) {
  // The first attempt fails with 7 and the second gets 0, so the result is 1 after two calls and
  // one dismount.
  fs_.answer({7, 0});
  FSParamRecord record{};
  trace::Capture capture;
  EXPECT_EQ(ctrl_->BuildPhyDiskFileSystemExW(handles_, 5, &record, 1), 1);
  ASSERT_EQ(fs_.calls().size(), 2u);
  // With record.mode left 0 and last argument 1, the retry went to the NoUMount export.
  EXPECT_STREQ(fs_.calls()[1].export_name, "knlfs_BuildPhyDiskFileSystemNoUMount");
  EXPECT_TRUE(lines_starting(capture, "Index=").empty());  // the Ex form does not trace them
  EXPECT_EQ(lines_starting(capture, "DisMountVolume").size(), 1u);
}

TEST_F(PhyDiskFileSystems, MissingLibraryGivesItsCodeWithoutRetries) {
  ScopedEnv setting("QRT_FS_LIBRARY", "no_such_fs_library.so");
  FSParamRecord record{};
  trace::Capture capture;
  // A load failure returns 126 at once: one load trace per method and no dismount, so no retries.
  EXPECT_EQ(ctrl_->BuildPhyDiskFileSystem(handles_, 5, &record), 126);
  EXPECT_EQ(ctrl_->BuildPhyDiskFileSystemW(handles_, 5, &record), 126);
  EXPECT_EQ(ctrl_->BuildPhyDiskFileSystemExW(handles_, 5, &record, 0), 126);
  EXPECT_EQ(lines_starting(capture, "Load PX55XVdKnlDll.dll fail").size(), 3u);
  EXPECT_TRUE(lines_starting(capture, "DisMountVolume").empty());
}

TEST_F(PhyDiskFileSystems, DiskThatIsNotOpenGivesThePlatformError) {
  FSParamRecord record{};
  // Slot 6 was never opened: the result is a platform error above the 0 and 1 flags, and the
  // library is not called.
  EXPECT_GT(ctrl_->BuildPhyDiskFileSystem(handles_, 6, &record), 1);
  EXPECT_GT(ctrl_->BuildPhyDiskFileSystemW(handles_, 6, &record), 1);
  EXPECT_TRUE(fs_.calls().empty());
}

}  // namespace
