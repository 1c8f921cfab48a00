#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/files.h"

namespace platform::files {

FileOutcome append_record(const std::string& path, std::span<const uint8_t> bytes) {
  FileOutcome outcome;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    outcome.error = errno;
    if (errno == ELOOP)
      outcome.kind = "a symbolic link, not a regular file";
    return outcome;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    outcome.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    outcome.kind = "not a regular file";
  } else {
    // One write: a reader or a kill sees the record whole or not at all.
    ssize_t written;
    do {
      written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      outcome.error = errno;
    } else if (static_cast<size_t>(written) != bytes.size()) {
      // A short write (a full disk) leaves no torn record behind.
      outcome.error = ::ftruncate(fd, info.st_size) == 0 ? ENOSPC : errno;
    }
  }
  if (::close(fd) != 0 && outcome.ok())
    outcome.error = errno;
  return outcome;
}

}  // namespace platform::files
