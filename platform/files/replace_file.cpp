/*
 * Replaces the whole content of a file by creating a new file exclusively beside it, writing and
 * flushing it, then renaming it over the name, so a reader sees either the old bytes or the new
 * ones. The temporary name is the path plus a random suffix, and up to eight names are tried when
 * one is taken. A Descriptor closes the file on every early return. A name holding anything but a
 * regular file, a link included, is refused and left alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include "platform/files/files.h"

namespace platform::files {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Marks the descriptor as given up before closing it, so the destructor never closes the same
  // number a second time.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

std::string temporary_name(const std::string& path) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx~", static_cast<unsigned long long>(random()));
  return path + suffix;
}

}  // namespace

bool replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  // The suffix is a dot, 16 hex digits and a tilde, 18 characters in all, and the full name plus
  // its terminating NUL must fit in PATH_MAX.
  if (path.empty() || path.size() + 18 >= PATH_MAX)
    return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string partial = temporary_name(path);
    Descriptor file(
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      if (errno == EEXIST)
        continue;
      return false;
    }
    const bool written = write_all(file.get(), bytes) && ::fsync(file.get()) == 0;
    // The result of close is checked too, because a late write error can show there; any failure
    // unlinks the temporary file so nothing is left beside the name.
    if (!file.close() || !written || ::rename(partial.c_str(), path.c_str()) != 0) {
      ::unlink(partial.c_str());
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace platform::files
