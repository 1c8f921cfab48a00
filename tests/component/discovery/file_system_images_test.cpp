// The file system methods through the outside library: loading, results,
// string conversion, and what happens without the library or an export.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/trace/trace.h"
#include "tests/component/discovery/fake_fs.h"
#include "tests/osprey/component_fixture.h"

namespace {

using osprey::testing::ComPtr;
using osprey::testing::create;
using ::testing::ElementsAre;
namespace trace = platform::trace;

// The codes the component returns when the library cannot be loaded or lacks an export, as the
// tests below expect.
constexpr int32_t kModuleNotFound = 126;
constexpr int32_t kProcedureNotFound = 127;

// fs_ is built before SetUp, so the library is loaded and QRT_FS_LIBRARY names it for the whole
// test; ctrl_ is created after it.
class FileSystemImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test reads the library's call log, so without the library there is nothing to check.
    ASSERT_TRUE(fs_.loaded());
    create(IID_IOspreyCtrl, ctrl_);
  }

  // Each method that needs no disk, with the trace it writes first.
  struct Method {
    const char* trace;
    const char* export_name;
    int32_t (*call)(IOspreyCtrl*, FSParamRecord*);
  };
  // Narrow and W forms share one export, so tests tell them apart by the trace line, not by the
  // recorded export name.
  static std::vector<Method> methods() {
    return {
        {"CreateFileSystemImage()", "knlfs_CreateFileSystemImage",
         [](IOspreyCtrl* c, FSParamRecord* r) { return c->CreateFileSystemImage(r); }},
        {"CreateFileSystemImageW()", "knlfs_CreateFileSystemImage",
         [](IOspreyCtrl* c, FSParamRecord* r) { return c->CreateFileSystemImageW(r); }},
        {"BuildDriveFileSystem()", "knlfs_BuildDriveFileSystem",
         [](IOspreyCtrl* c, FSParamRecord* r) { return c->BuildDriveFileSystem(r, 7); }},
        {"BuildDriveFileSystemW()", "knlfs_BuildDriveFileSystem",
         [](IOspreyCtrl* c, FSParamRecord* r) { return c->BuildDriveFileSystemW(r, 7); }},
        {"GetFAT32RootSectorAddr()", "knlfs_GetFAT32RootSectorAddr",
         [](IOspreyCtrl* c, FSParamRecord* r) {
           // Only a place for the out value; its content is not checked here.
           DWORD address = 0;
           return c->GetFAT32RootSectorAddr(r, &address);
         }},
    };
  }

  FakeFs fs_;
  ComPtr<IOspreyCtrl> ctrl_;
};

TEST_F(FileSystemImages, ResultFollowsTheLibrarysResultCode) {
  for (const Method& method : methods()) {
    SCOPED_TRACE(method.trace);
    // The method reports a flag, not the code: library code 0 gives 1 and code 5 gives 0.
    for (int32_t code : {0, 5}) {
      // answer also empties the log, so each round sees exactly its own call.
      fs_.answer({code});
      FSParamRecord record{};
      record.result = -1;
      trace::Capture capture;
      EXPECT_EQ(method.call(ctrl_.get(), &record), code == 0 ? 1 : 0);
      // On this path the method's own trace is its only debug line.
      EXPECT_EQ(capture.debug_lines(), std::vector<std::string>{method.trace});
      ASSERT_EQ(fs_.calls().size(), 1u);
      EXPECT_STREQ(fs_.calls()[0].export_name, method.export_name);
    }
  }
}

TEST_F(FileSystemImages, DriveAndRootSectorPassThrough) {
  // The root sector set here comes back through GetFAT32RootSectorAddr's out parameter.
  fs_.answer({0}, 0x1F40);
  FSParamRecord record{};
  EXPECT_EQ(ctrl_->BuildDriveFileSystem(&record, 0x45), 1);
  DWORD address = 0;
  EXPECT_EQ(ctrl_->GetFAT32RootSectorAddr(&record, &address), 1);
  EXPECT_EQ(address, 0x1F40u);
  ASSERT_EQ(fs_.calls().size(), 2u);
  // The drive number reaches the library as the recorded argument; the second call records 0.
  EXPECT_EQ(fs_.calls()[0].argument, 0x45u);
}

TEST_F(FileSystemImages, WideFormsHandTheLibraryUtf8AndGiveTheCallersStringsBack) {
  // The u-umlaut must reach the library as the two-byte UTF-8 sequence checked below.
  char16_t label[] = u"D\u00fcsk";
  char16_t image[] = u"/tmp/image.bin";
  FSParamRecord record{};
  record.strings[0].wide = label;
  record.strings[2].wide = image;
  EXPECT_EQ(ctrl_->CreateFileSystemImageW(&record), 1);
  ASSERT_EQ(fs_.calls().size(), 1u);
  const FakeFsCall call = fs_.calls()[0];
  EXPECT_STREQ(call.strings[0], "D\xc3\xbcsk");
  // A null field stays null after conversion.
  EXPECT_EQ(call.has_string[1], 0);
  EXPECT_STREQ(call.strings[2], "/tmp/image.bin");
  // After the call the record holds the caller's own buffers again, compared by address.
  EXPECT_EQ(wide_string(record, 0), label);
  EXPECT_EQ(wide_string(record, 1), nullptr);
  EXPECT_EQ(wide_string(record, 2), image);
}

TEST_F(FileSystemImages, NarrowFormsHandTheStringsOnUnchanged) {
  char name[] = "plain";
  FSParamRecord record{};
  record.strings[1].narrow = name;
  EXPECT_EQ(ctrl_->BuildDriveFileSystem(&record, 1), 1);
  EXPECT_STREQ(fs_.calls()[0].strings[1], "plain");
  // The narrow form passes the caller's pointer through unchanged.
  EXPECT_EQ(narrow_string(record, 1), name);
}

TEST_F(FileSystemImages, MissingLibraryGivesThePlatformCodeAndLeavesTheRecord) {
  // A bare file name and an absolute path both fail; the trace names PX55XVdKnlDll.dll either way.
  for (const char* name : {"no_such_fs_library.so", "/nowhere/PX55XVdKnlDll.dll"}) {
    // This setting shadows fs_'s for the loop body, while fs_ keeps its library loaded so any
    // stray call would still be logged.
    ScopedEnv setting("QRT_FS_LIBRARY", name);
    for (const Method& method : methods()) {
      SCOPED_TRACE(std::string(name) + " " + method.trace);
      char16_t text[] = u"x";
      FSParamRecord record{};
      record.result = 9;
      record.strings[0].wide = text;
      trace::Capture capture;
      EXPECT_EQ(method.call(ctrl_.get(), &record), kModuleNotFound);
      // A load failure leaves result and the wide pointer as the caller set them.
      EXPECT_EQ(record.result, 9);
      EXPECT_EQ(wide_string(record, 0), text);
      ASSERT_GE(capture.debug_lines().size(), 2u);
      EXPECT_EQ(capture.debug_lines()[1], "Load PX55XVdKnlDll.dll fail");
    }
  }
  // None of the ten attempts, two names by five methods, reached the library.
  EXPECT_TRUE(fs_.calls().empty());
}

TEST_F(FileSystemImages, RelativeLibraryPathIsRefused) {
  // A path starting with "./" gives the same code as a missing library.
  ScopedEnv setting("QRT_FS_LIBRARY", "./PX55XVdKnlDll.dll");
  FSParamRecord record{};
  EXPECT_EQ(ctrl_->CreateFileSystemImage(&record), kModuleNotFound);
}

TEST_F(FileSystemImages, LibraryWithoutTheExportIsReported) {
  // This library loads but has no knlfs_ exports, so the failure comes at lookup: code 127 and a
  // trace naming the missing export.
  ScopedEnv setting("QRT_FS_LIBRARY", NO_EXPORT_LIBRARY_PATH);
  FSParamRecord record{};
  trace::Capture capture;
  EXPECT_EQ(ctrl_->CreateFileSystemImage(&record), kProcedureNotFound);
  EXPECT_THAT(capture.debug_lines(),
              ElementsAre("CreateFileSystemImage()",
                          "PX55XVdKnlDll.dll has no knlfs_CreateFileSystemImage"));
}

TEST_F(FileSystemImages, NullRecordFailsWithoutCallingTheLibrary) {
  // A null record gives 0 and the library log stays empty.
  EXPECT_EQ(ctrl_->CreateFileSystemImageW(nullptr), 0);
  EXPECT_EQ(ctrl_->BuildDriveFileSystem(nullptr, 1), 0);
  EXPECT_TRUE(fs_.calls().empty());
}

}  // namespace
