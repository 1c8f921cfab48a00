/*
 * Implements the simulation folder's file access on POSIX calls: bounded reads that accept only
 * regular files, atomic replacement through ReplacementFile, folder creation, and an exclusive
 * folder lock. The lock pairs flock on a descriptor of the folder with a process-wide set of
 * folder identities, because a second flock by this process through another descriptor would
 * simply wait on its own lock. Every failure becomes a std::runtime_error whose message begins
 * with the path.
 */
#include "sim/machine/folder_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/files/descriptor.h"
#include "platform/files/files.h"
#include "platform/files/replacement_file.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using platform::files::Descriptor;

[[noreturn]] void fail(const fs::path& file, const std::string& problem) {
  throw std::runtime_error(file.string() + ": " + problem);
}

[[noreturn]] void fail_errno(const fs::path& file, const std::string& action, int error) {
  fail(file, action + ": " + std::strerror(error));
}

// Folders this process holds: a second lock on one would wait for itself.
// Made on first use, so a lock taken while a library is being loaded finds
// the set constructed.
struct HeldFolders {
  std::mutex mutex;
  // Device and inode of each locked folder, so two spellings of one path still count as the same
  // folder.
  std::set<std::pair<dev_t, ino_t>> keys;
};

HeldFolders& held_folders() {
  static HeldFolders held;
  return held;
}

}  // namespace

std::optional<std::string> read_regular_file(const fs::path& file, size_t max_bytes) {
  platform::files::FileOutcome opened;
  const Descriptor fd = platform::files::open_regular_file(file.string(), O_RDONLY, opened);
  if (fd.get() < 0) {
    // A missing entry is not an error; any other open failure is, named by the kind of entry when
    // open_regular_file reports one.
    if (opened.error == ENOENT)
      return std::nullopt;
    if (*opened.kind != '\0')
      fail(file, std::string("is ") + opened.kind + ", not a regular file");
    fail_errno(file, "cannot be opened", opened.error);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    fail_errno(file, "cannot be examined", errno);
  // The size check turns an oversized file away before a buffer of that size is allocated.
  if (static_cast<uint64_t>(status.st_size) > max_bytes)
    fail(file, "larger than " + std::to_string(max_bytes) + " bytes");
  std::string text(static_cast<size_t>(status.st_size), '\0');
  size_t done = 0;
  // One byte more than the size, to see a file that grew meanwhile.
  for (;;) {
    // The buffer grows in 4096-byte steps but never past max_bytes + 1. For max_bytes 10 and a
    // 10-byte file it starts at 10, fills, grows to 11, and the next read returns 0, giving 10
    // bytes; had the file grown, an eleventh byte would push done past 10 and throw.
    if (done == text.size())
      text.resize(std::min(text.size() + 4096, max_bytes + 1));
    const ssize_t got = ::read(fd.get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      fail_errno(file, "cannot be read", errno);
    if (got == 0)
      break;
    done += static_cast<size_t>(got);
    if (done > max_bytes)
      fail(file, "larger than " + std::to_string(max_bytes) + " bytes");
  }
  text.resize(done);
  return text;
}

void write_file_atomically(const fs::path& file, std::span<const uint8_t> bytes) {
  platform::files::ReplacementFile replacement(file.string());
  // Each step throws on failure, so a failed write or finish never reaches commit, the step that
  // renames the temporary file over `file`.
  if (const platform::files::FileOutcome& created = replacement.status(); !created) {
    if (*created.kind != '\0')
      fail(file, std::string("is ") + created.kind + "; it is not replaced");
    fail_errno(file, "cannot create a temporary file beside it", created.error);
  }
  if (const auto written = replacement.write(bytes); !written)
    fail_errno(file, "cannot be written", written.error);
  if (const auto finished = replacement.finish(); !finished)
    fail_errno(file, "cannot be written", finished.error);
  if (const auto renamed = replacement.commit(); !renamed)
    fail_errno(file, "cannot be replaced", renamed.error);
}

void write_file_atomically(const fs::path& file, const std::string& text) {
  write_file_atomically(file,
                        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void make_folder(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  // create_directories reports no error when the path exists, so is_directory also catches a file
  // standing in the way.
  if (error || !fs::is_directory(dir))
    fail(dir, "cannot be used as a folder" + (error ? ": " + error.message() : std::string()));
}

void make_last_folder(const fs::path& dir) {
  std::error_code error;
  fs::create_directory(dir, error);
  // create_directory makes no parents, so a missing parent shows up as this error and gets its own
  // message.
  if (error == std::errc::no_such_file_or_directory)
    fail(dir, "cannot be made: its parent folder does not exist (only the last folder is made)");
  if (error || !fs::is_directory(dir))
    fail(dir, "cannot be used as a folder" + (error ? ": " + error.message() : std::string()));
}

FolderLock::FolderLock(const fs::path& dir, std::chrono::milliseconds patience) {
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0)
    fail_errno(dir, "cannot be opened", errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    fail_errno(dir, "cannot be examined", errno);
  // The identity is registered before waiting, so a second FolderLock on the same folder in this
  // process fails at once instead of blocking on its own flock.
  HeldFolders& held = held_folders();
  {
    std::lock_guard guard(held.mutex);
    if (!held.keys.insert({status.st_dev, status.st_ino}).second)
      fail(dir, "is already in use by this process");
  }
  key_ = {status.st_dev, status.st_ino};
  try {
    wait_for(fd.get(), dir, patience);
  } catch (...) {
    std::lock_guard guard(held.mutex);
    held.keys.erase(key_);
    throw;
  }
  fd_ = fd.release();
}

void FolderLock::wait_for(int fd, const fs::path& dir, std::chrono::milliseconds patience) {
  // Pauses double from 1 ms and then stay at 20 ms: 1, 2, 4, 8, 16, 20, 20 and so on. The deadline
  // is checked only after a failed try, so a patience of zero still tries once.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::milliseconds(1);
  bool told = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK)
      fail_errno(dir, "cannot be locked", errno);
    if (!std::exchange(told, true))
      std::fprintf(stderr,
                   "simulation: %s is in use by another process; waiting up to %lld s for it to "
                   "let the folder go\n",
                   dir.c_str(), static_cast<long long>(patience.count() / 1000));
    if (std::chrono::steady_clock::now() >= deadline)
      fail(dir, "still in use by another process after " + std::to_string(patience.count() / 1000) +
                    " s");
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

FolderLock::~FolderLock() {
  // Closing the descriptor lets the lock go.
  ::close(fd_);
  // The identity leaves the set only after the descriptor is closed, so a FolderLock the set
  // admits next finds the flock free.
  HeldFolders& held = held_folders();
  std::lock_guard guard(held.mutex);
  held.keys.erase(key_);
}

}  // namespace sim
