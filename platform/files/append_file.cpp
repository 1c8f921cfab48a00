#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/files.h"

namespace platform::files {

FileOutcome append_record(const std::string& path, std::span<const uint8_t> bytes) {
  FileOutcome outcome;
  Descriptor file =
      open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, outcome, 0644);
  if (file.get() < 0)
    return outcome;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    outcome.error = errno;
  } else {
    // One write: a reader or a kill sees the record whole or not at all.
    ssize_t written;
    do {
      written = ::write(file.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      outcome.error = errno;
    } else if (static_cast<size_t>(written) != bytes.size()) {
      // A short write (a full disk) leaves no torn record behind.
      outcome.error = ::ftruncate(file.get(), info.st_size) == 0 ? ENOSPC : errno;
    }
  }
  if (::close(file.release()) != 0 && outcome.ok())
    outcome.error = errno;
  return outcome;
}

}  // namespace platform::files
