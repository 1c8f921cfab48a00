// The user's state folder and private folders.

#include "platform/files/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::files;

// XDG_STATE_HOME counts only when it is set and absolute; unset or relative falls back to
// $HOME/.local/state. Each ScopedEnv restores the variable when its scope ends.
TEST(UserFolders, StateFolderFollowsXdgRules) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(user_state_folder(), "/home/someone/.local/state");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(user_state_folder(), "/var/state");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", "relative");
    EXPECT_EQ(user_state_folder(), "/home/someone/.local/state");
  }
}

TEST(UserFolders, PrivateFolderIsMadeOwnerOnlyWithItsParents) {
  testing_support::TempFolder temp;
  const std::string pattern = temp.path().string();
  const std::string nested = pattern + "/a/b";
  // Both the missing parent and the leaf are created, each with owner-only permissions.
  ASSERT_TRUE(create_private_folder(nested));
  for (const std::string& folder : {pattern + "/a", nested}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // Masks off file-type bits so only the permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(create_private_folder(nested));  // already there
  const std::string file = pattern + "/file";
  {
    std::FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
  }
  EXPECT_EQ(create_private_folder(file).describe(), "not a directory");
  EXPECT_EQ(create_private_folder(file + "/below").describe(), "not a directory");
  // An empty path is refused rather than taken as the current folder.
  EXPECT_FALSE(create_private_folder(""));
  // A link to nothing is not taken for a folder.
  std::filesystem::create_symlink(pattern + "/nothing", pattern + "/dangling");
  EXPECT_EQ(create_private_folder(pattern + "/dangling").describe(), "no such file or directory");
}

}  // namespace
