#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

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
  // Closes now, so that a late write error is seen.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

const char* kind_of(mode_t mode) {
  if (S_ISREG(mode))
    return "";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

FileOutcome failed() {
  return {errno != 0 ? errno : EIO};
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

// At most `max_bytes` of the open `file`, which must be a regular file.
std::optional<std::vector<uint8_t>> read_regular(const Descriptor& file, size_t max_bytes,
                                                 FileOutcome& result) {
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    result = failed();
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    result = {0, kind_of(info.st_mode)};
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(max_bytes);
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      result = failed();
      return std::nullopt;
    }
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  result = {};
  return bytes;
}

// A new file beside `path`, created exclusively; its name goes to `temp`.
int create_temporary(const std::string& path, std::string& temp) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "." + name + "." + std::to_string(random() % 1000000000u) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

}  // namespace

std::string FileOutcome::describe() const {
  if (*kind != '\0')
    return std::string(kind) + ", not a regular file";
  if (error == 0)
    return {};
  std::string text = std::strerror(error);
  if (!text.empty())
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileOutcome inspect_regular_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return failed();
  if (!S_ISREG(info.st_mode))
    return {0, kind_of(info.st_mode)};
  if (::access(path.c_str(), R_OK) != 0)
    return failed();
  return {};
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path, size_t max_bytes,
                                              FileOutcome* outcome) {
  FileOutcome local;
  // Non-blocking, so that a FIFO is refused instead of waited on.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return read_regular(file, max_bytes, outcome != nullptr ? *outcome : local);
}

std::optional<std::vector<uint8_t>> read_file_in_folder(const std::string& folder,
                                                        const std::string& name, size_t max_bytes,
                                                        FileOutcome* outcome) {
  FileOutcome local;
  FileOutcome& result = outcome != nullptr ? *outcome : local;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    result = {EINVAL};
    return std::nullopt;
  }
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    result = failed();
    return std::nullopt;
  }
  Descriptor file(
      ::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  return read_regular(file, max_bytes, result);
}

FileOutcome write_file(const std::string& path, std::span<const uint8_t> bytes) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISLNK(existing.st_mode))
    return {0, kind_of(existing.st_mode)};
  std::string temp;
  Descriptor file(create_temporary(path, temp));
  if (file.get() < 0)
    return failed();
  bool written = write_all(file.get(), bytes) && ::fsync(file.get()) == 0;
  FileOutcome outcome = written ? FileOutcome{} : failed();
  if (file.close() != 0 && outcome.ok())
    outcome = failed();
  if (outcome.ok() && ::rename(temp.c_str(), path.c_str()) != 0)
    outcome = failed();
  if (!outcome.ok())
    ::unlink(temp.c_str());
  return outcome;
}

}  // namespace platform::files
