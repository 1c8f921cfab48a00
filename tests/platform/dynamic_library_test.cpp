// Where a library is looked for, and what a failed load reports.

#include "platform/files/dynamic_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::files::DynamicLibrary;

constexpr char kName[] = "PX55XVdKnlDll.dll";

// A fresh folder holding a copy of the test library under kName.
class LibraryFolder : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(FAKE_FS_LIBRARY_PATH, folder_ / kName); }

  testing_support::TempFolder temp_;
  const fs::path& folder_ = temp_.path();
};

TEST_F(LibraryFolder, BareNameIsFoundInTheGivenFoldersInOrder) {
  DynamicLibrary library =
      DynamicLibrary::load(kName, {"/nonexistent", folder_.string(), "/also/nonexistent"});
  ASSERT_TRUE(library.loaded()) << library.message();
  EXPECT_NE(library.symbol("knlfs_CreateFileSystemImage"), nullptr);
  EXPECT_EQ(library.symbol("no_such_export"), nullptr);
}

TEST_F(LibraryFolder, WorkingDirectoryIsNeverSearched) {
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  DynamicLibrary library = DynamicLibrary::load(kName, {});
  DynamicLibrary relative = DynamicLibrary::load(std::string("./") + kName, {folder_.string()});
  fs::current_path(before);
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.error(), platform::files::ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(relative.loaded());
  EXPECT_FALSE(relative.message().empty());
}

// The loader takes an empty element of LD_LIBRARY_PATH as the working
// directory; the search skips it and goes on to the next folder. The test
// runs with LD_LIBRARY_PATH=: from its start, as the loader reads it then.
TEST_F(LibraryFolder, EmptyLibraryPathElementsAreSkipped) {
  const char* at_start = std::getenv("LD_LIBRARY_PATH");
  if (at_start == nullptr || at_start[0] != ':')
    GTEST_SKIP() << "run with LD_LIBRARY_PATH starting with ':'";
  testing_support::TempFolder other;
  fs::copy_file(FAKE_FS_LIBRARY_PATH, other.path() / kName);
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  DynamicLibrary missing = DynamicLibrary::load(kName, {});
  std::string found;
  {
    ScopedEnv path("LD_LIBRARY_PATH", (":" + other.path().string() + "::").c_str());
    DynamicLibrary library = DynamicLibrary::load(kName, {});
    if (void* symbol = library.symbol("knlfs_CreateFileSystemImage"))
      found = platform::files::module_path_of(symbol);
  }
  fs::current_path(before);
  EXPECT_FALSE(missing.loaded()) << "loaded from the working directory";
  EXPECT_EQ(fs::path(found), fs::canonical(other.path() / kName));
}

// The loader would wait on a FIFO for a writer.
TEST_F(LibraryFolder, AFifoIsRefusedNotWaitedOn) {
  const fs::path fifo = folder_ / "libfifo.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  DynamicLibrary library = DynamicLibrary::load(fifo.string(), {});
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.error(), platform::files::ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(library.message(), fifo.string() + ": a FIFO, not a regular file");
}

TEST_F(LibraryFolder, AbsolutePathLoadsAndMovesOwnership) {
  DynamicLibrary library = DynamicLibrary::load((folder_ / kName).string(), {});
  ASSERT_TRUE(library.loaded());
  DynamicLibrary moved = std::move(library);
  EXPECT_TRUE(moved.loaded());
  EXPECT_FALSE(library.loaded());  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(ModulePath, NamesTheFileHoldingTheCode) {
  const std::string path =
      platform::files::module_path_of(reinterpret_cast<const void*>(&DynamicLibrary::load));
  EXPECT_EQ(fs::path(path).filename(), "platform_files_test");
  EXPECT_TRUE(fs::path(path).is_absolute());
}

}  // namespace
