#pragma once
// Files of a simulation folder, read and written so that concurrent
// processes and odd entries cannot hurt: only regular files are read, and
// never more than a bound; every write goes to a new temporary file in the
// same folder and is renamed over the name; one lock on the folder makes
// processes take turns. Failures throw std::runtime_error naming the file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <sys/types.h>

namespace sim {

// The whole file, or nothing when there is no entry at `file`. Throws when
// it is not a regular file (a FIFO, a device, a folder), cannot be read or
// holds more than `max_bytes`.
std::optional<std::string> read_regular_file(const std::filesystem::path& file, size_t max_bytes);

// Replaces `file` with `bytes` atomically. A symbolic link or anything else
// that is not a regular file at `file` is refused, not replaced.
void write_file_atomically(const std::filesystem::path& file, std::span<const uint8_t> bytes);
void write_file_atomically(const std::filesystem::path& file, const std::string& text);

// Makes `dir` (and its parents) a folder; throws when something else is
// in the way or it cannot be made.
void make_folder(const std::filesystem::path& dir);

// Makes `dir` a folder unless it is one, but only in a folder that exists:
// a mistyped path leaves no trail of new folders behind. Throws when the
// parent is missing, something else is in the way, or it cannot be made.
void make_last_folder(const std::filesystem::path& dir);

// An exclusive lock on a folder for the life of the object, so processes
// using one simulation folder take turns. Waits at most `patience` for
// another process to let go, then throws; throws at once when this process
// holds the folder already.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir,
                      std::chrono::milliseconds patience = std::chrono::minutes(2));
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  static void wait_for(int fd, const std::filesystem::path& dir,
                       std::chrono::milliseconds patience);

  int fd_ = -1;
  std::pair<dev_t, ino_t> key_{};
};

}  // namespace sim
