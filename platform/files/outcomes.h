#pragma once
// Small pieces shared by the file writers and readers: what a file is, in
// words for messages, the failure errno tells of, and whole writes.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "platform/files/files.h"

namespace platform::files {

// What a file's mode says it is: "" for a regular file; else "a FIFO", "a folder", "a symbolic
// link"...
inline const char* file_kind(mode_t mode) {
  if (S_ISREG(mode))
    return "";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISLNK(mode))
    return "a symbolic link";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

// The failure errno tells of (EIO when it tells of none).
inline FileOutcome last_error() {
  return {errno != 0 ? errno : EIO};
}

// All of `bytes` to `fd`, or the failure.
inline FileOutcome write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return {written < 0 ? errno : EIO};
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace platform::files
