/*
 * Writes a whole file by creating a private temporary file beside the name, writing all bytes to
 * it, closing it and renaming it over the name. The temporary is unlinked when any step fails. A
 * regular file or a link at the name is replaced; any other kind of entry is refused. Temporary
 * names come from up to 16 random suffixes, and the file is created owner-only with mode 0600.
 */
#include "platform/files/replacing_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace platform::files {
namespace {

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

// A new file beside `path`, created exclusively; -1 on failure.
int create_temporary(const std::string& path, std::string& temporary) {
  // A new random_device is made on each call, and its output is used directly for the suffix.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    // Eight hex digits after ".tmp", for example "reg.db.tmp" followed by eight digits; only a
    // name clash leads to another try.
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(random()));
    temporary = path + suffix;
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

}  // namespace

bool replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  struct stat existing {};
  // A link at the name passes this check, and rename() then replaces the link itself, not the file
  // it points to.
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISLNK(existing.st_mode)) {
    return false;
  }
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0)
    return false;
  bool ok = write_all(fd, bytes);
  // The descriptor is closed even after a failed write, and a failing close turns a successful
  // write into a failure.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok)
    ::unlink(temporary.c_str());
  return ok;
}

}  // namespace platform::files
