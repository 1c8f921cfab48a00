// Failure dump files: where they go, what they hold, and their folder's rights.

#include "component/dumps/failure_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "platform/files/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using osprey::dumps::failure_dump_folder;
using osprey::dumps::WriteFailureDump;

// Each test gets its own temporary folder. root_ is declared after folder_, so the folder exists
// before the reference to its path is bound.
class FailureDump : public ::testing::Test {
 protected:
  std::vector<uint8_t> read(const fs::path& path) {
    // A file that cannot be read comes back as an empty vector, so a missing dump fails any
    // comparison with a non-empty expected buffer.
    return platform::files::read_file(path.string(), 1 << 16).value_or(std::vector<uint8_t>{});
  }

  testing_support::TempFolder folder_;
  const fs::path& root_ = folder_.path();
};

TEST_F(FailureDump, DefaultsToTheUsersStateFolderAndTakesAnAbsoluteSetting) {
  // With no usable setting, the folder comes from XDG_STATE_HOME: "/state" plus "/qrt/dumps".
  ScopedEnv state("XDG_STATE_HOME", "/state");
  {
    ScopedEnv setting("QRT_DUMP_DIR", nullptr);
    EXPECT_EQ(failure_dump_folder(), "/state/qrt/dumps");
  }
  {
    ScopedEnv setting("QRT_DUMP_DIR", "relative/dumps");
    // A relative setting is ignored and the default is kept.
    EXPECT_EQ(failure_dump_folder(), "/state/qrt/dumps");
  }
  ScopedEnv setting("QRT_DUMP_DIR", "/var/dumps");
  EXPECT_EQ(failure_dump_folder(), "/var/dumps");
}

TEST_F(FailureDump, WritesEachGivenBufferRawIntoAnOwnerOnlyFolder) {
  const fs::path folder = root_ / "state" / "dumps";
  ScopedEnv setting("QRT_DUMP_DIR", folder.c_str());
  const std::vector<uint8_t> written = {0x0D, 0x0A, 0x00, 0xFF};
  const std::vector<uint8_t> read_back = {0x1A, 0x0A};
  // Parentheses, commas, spaces and "=" are kept as they are. The first buffer goes to name + "_1"
  // and the second to name + "_2".
  const std::string name = "MarkBad(1), Addr=40, Err=3, Byte=0x10";
  EXPECT_EQ(
      WriteFailureDump(name, written.data(), written.size(), read_back.data(), read_back.size()),
      1);
  EXPECT_EQ(read(folder / (name + "_1")), written);
  EXPECT_EQ(read(folder / (name + "_2")), read_back);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // Only the permission bits are compared: read, write and search for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A later dump replaces the file; missing or empty buffers write nothing.
  EXPECT_EQ(WriteFailureDump(name, read_back.data(), read_back.size(), nullptr, 8), 1);
  EXPECT_EQ(read(folder / (name + "_1")), read_back);
  // The null second buffer left the "_2" file from the first call in place.
  EXPECT_EQ(read(folder / (name + "_2")), read_back);
  EXPECT_EQ(WriteFailureDump("empty", written.data(), 0, nullptr, 0), 1);
  EXPECT_FALSE(fs::exists(folder / "empty_1"));
}

TEST_F(FailureDump, SlashesInTheNameStayInsideTheFolder) {
  ScopedEnv setting("QRT_DUMP_DIR", root_.c_str());
  const uint8_t byte = 1;
  EXPECT_EQ(WriteFailureDump("../escape/x", &byte, 1, nullptr, 0), 1);
  // Each "/" becomes "_" while the dots stay, so the name cannot climb out of the folder.
  EXPECT_TRUE(fs::exists(root_ / ".._escape_x_1"));
}

TEST_F(FailureDump, UnwritableFolderIsReported) {
  const fs::path file = root_ / "file";
  const uint8_t byte = 1;
  ASSERT_TRUE(platform::files::write_file(file.string(), {&byte, 1}));
  // A regular file stands where the folder should be, so nothing can be created and the call
  // returns 0.
  ScopedEnv setting("QRT_DUMP_DIR", file.c_str());
  EXPECT_EQ(WriteFailureDump("x", &byte, 1, nullptr, 0), 0);
}

}  // namespace
