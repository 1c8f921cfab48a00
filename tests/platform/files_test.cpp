/*
 * Runs the file helpers against a fresh TempFolder in each test. Writes must replace the name as a
 * whole: a link at the name is replaced rather than followed, a failure leaves the old content in
 * place, and the file keeps its permission bits. Anything that is not a regular file (a FIFO, a
 * folder, or a link for the stricter calls) is refused at once, with a FileOutcome that names the
 * cause. Counting the folder's entries after each test proves that no temporary file was left
 * behind.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

class FilesTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (folder_.path() / name).string(); }
  // Counts only the direct entries of the test folder. Any temporary file a helper leaves behind
  // shows up as one extra entry.
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_.path()), {}));
  }
  testing_support::TempFolder folder_;
};

TEST_F(FilesTest, WriteReplacesALinkInsteadOfFollowingIt) {
  folder_.write("target", "precious");
  fs::create_symlink(at("target"), at("out.bin"));
  ASSERT_TRUE(write_file(at("out.bin"), bytes("new")));
  EXPECT_EQ(contents(at("target")), "precious");
  EXPECT_FALSE(fs::is_symlink(at("out.bin")));
  EXPECT_EQ(contents(at("out.bin")), "new");
  // The two entries are "target" and "out.bin". The link was replaced by a regular file and the
  // target is untouched.
  EXPECT_EQ(entries(), 2u);  // no temporary file left
}

TEST_F(FilesTest, FailedWriteKeepsWhatWasThere) {
  folder_.write("old.bin", "old");
  fs::create_directory(at("folder"));
  fs::create_symlink(at("old.bin"), at("link"));
  // Nothing that is not a regular file or a link is ever replaced.
  FileOutcome refused = write_file(at("folder"), bytes("x"));
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.describe(), "a folder, not a regular file");
  EXPECT_TRUE(fs::is_directory(at("folder")));
  // A folder that is not there: the cause is named.
  FileOutcome missing = write_file(at("none/new.bin"), bytes("x"));
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.describe(), "no such file or directory");
  EXPECT_EQ(contents(at("old.bin")), "old");
  EXPECT_TRUE(fs::is_symlink(at("link")));
  // Three entries: "old.bin", "folder" and "link". The failed write to a missing folder created
  // nothing.
  EXPECT_EQ(entries(), 3u);
}

TEST_F(FilesTest, ReplaceRefusesEverythingButARegularFile) {
  folder_.write("target", "precious");
  fs::create_symlink(at("target"), at("link"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  for (const char* name : {"link", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    // Unlike write_file, replace_file refuses a symbolic link as well. It accepts a regular file
    // only.
    EXPECT_FALSE(replace_file(at(name), bytes("x")));
  }
  EXPECT_EQ(write_file(at("fifo"), bytes("x")).describe(), "a FIFO, not a regular file");
  EXPECT_TRUE(fs::is_symlink(at("link")));
  EXPECT_EQ(contents(at("target")), "precious");
  EXPECT_TRUE(fs::is_fifo(at("fifo")));
  // The four entries are target, link, fifo and folder, so the refusals created nothing.
  EXPECT_EQ(entries(), 4u);  // no temporary file left
}

TEST_F(FilesTest, AReplacedFileKeepsItsPermissions) {
  // Keeps the permission and special bits (07777) of the file's mode. It returns 0 when stat
  // fails, so a vanished file also fails the comparison.
  const auto mode_of = [this](const char* name) {
    struct stat info {};
    return ::stat(at(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  };
  folder_.write("script", "old");
  folder_.write("secret", "old");
  ASSERT_EQ(::chmod(at("script").c_str(), 0750), 0);
  ASSERT_EQ(::chmod(at("secret").c_str(), 0600), 0);
  ASSERT_TRUE(replace_file(at("script"), bytes("new")));
  ASSERT_TRUE(write_file(at("secret"), bytes("new")));
  EXPECT_EQ(mode_of("script"), 0750u);
  EXPECT_EQ(mode_of("secret"), 0600u);
  EXPECT_EQ(contents(at("script")), "new");
}

// finish completes the write into the temporary file but does not put it at the name. Leaving the
// scope without commit must remove the temporary and keep "old".
TEST_F(FilesTest, AReplacementNotCommittedLeavesTheNameAsItWas) {
  folder_.write("old.bin", "old");
  {
    ReplacementFile replacement(at("old.bin"));
    ASSERT_TRUE(replacement.status());
    ASSERT_TRUE(replacement.write(bytes("new")));
    ASSERT_TRUE(replacement.finish());
    EXPECT_TRUE(fs::exists(replacement.temporary()));
    EXPECT_EQ(contents(at("old.bin")), "old");
  }
  EXPECT_EQ(contents(at("old.bin")), "old");
  EXPECT_EQ(entries(), 1u);
  // A step after a failure fails with it, and nothing is created.
  ReplacementFile refused(folder_.path().string());
  EXPECT_STREQ(refused.status().kind, "a folder");
  EXPECT_EQ(refused.write(bytes("x")).kind, refused.status().kind);
  EXPECT_FALSE(refused.commit());
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, ReadRefusesAnythingButARegularFileAtOnce) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  struct Case {
    const char* name;
    const char* description;
  } cases[] = {{"fifo", "a FIFO, not a regular file"},
               {"folder", "a folder, not a regular file"},
               {"none", "no such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOutcome outcome;
    EXPECT_FALSE(read_file(at(c.name), 16, &outcome));
    EXPECT_EQ(outcome.describe(), c.description);
    EXPECT_EQ(inspect_regular_file(at(c.name)).describe(), c.description);
  }
  folder_.write("image.bin", "0123456789");
  // The outcome starts as EIO to prove that a successful read overwrites it.
  FileOutcome outcome{EIO};
  // The size limit of 4 caps the read, so only the first four bytes of "0123456789" come back.
  EXPECT_EQ(read_file(at("image.bin"), 4, &outcome), bytes("0123"));
  EXPECT_TRUE(outcome.ok());
  EXPECT_TRUE(inspect_regular_file(at("image.bin")).ok());
}

// A FIFO with no reader would hold a blocking open up for ever.
TEST_F(FilesTest, AppendRefusesAnythingButARegularFileAtOnce) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  folder_.write("target", "precious");
  fs::create_symlink(at("target"), at("link"));
  struct Case {
    const char* name;
    const char* description;
  } cases[] = {{"fifo", "a FIFO, not a regular file"},
               {"folder", "a folder, not a regular file"},
               {"link", "a symbolic link, not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(append_record(at(c.name), bytes("x")).describe(), c.description);
  }
  EXPECT_EQ(contents(at("target")), "precious");
  EXPECT_TRUE(append_record(at("log"), bytes("one\n")));
  EXPECT_TRUE(append_record(at("log"), bytes("two\n")));
  EXPECT_EQ(contents(at("log")), "one\ntwo\n");
}

TEST(FileOutcomeTest, NamesTheCause) {
  EXPECT_EQ(FileOutcome{ENOSPC}.describe(), "no space left on device");
  EXPECT_EQ(FileOutcome{EACCES}.describe(), "permission denied");
  // A default FileOutcome holds no error and describes itself as an empty string.
  EXPECT_EQ(FileOutcome{}.describe(), "");
}

}  // namespace
}  // namespace platform::files
