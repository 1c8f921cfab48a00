#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform::files {
namespace {

constexpr char kStandardOutputName[] = "-";
constexpr int kTemporaryNameTries = 100;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file

std::string failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// A name beside `path` that nobody else uses, created here and now: O_EXCL
// never opens what is there already, a planted link included.
int create_temporary(const std::string& path, std::string& temporary, int& error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(::getpid()) << 32);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.part", (seed >> 16) & 0xFFFFFFFFFFFFULL);
    temporary = folder + "." + base + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kNewFileMode);
    if (fd >= 0)
      return fd;
    if (errno != EEXIST) {
      error = errno;
      return -1;
    }
  }
  error = EEXIST;
  return -1;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string& error) {
  if (path == kStandardOutputName)
    return std::unique_ptr<OutputFile>(
        new OutputFile(Kind::kStandardOutput, STDOUT_FILENO, path, {}));

  struct stat existing {};
  const bool exists = ::lstat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    error = failure(path, errno);
    return nullptr;
  }
  if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode))) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
      error = failure(path, errno);
      if (fd >= 0)
        ::close(fd);
      return nullptr;
    }
    // Still the node that was looked at, not something put there meanwhile.
    if (opened.st_dev != existing.st_dev || opened.st_ino != existing.st_ino) {
      ::close(fd);
      error = path + ": replaced while being opened";
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(Kind::kInPlace, fd, path, {}));
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    error = path + (S_ISLNK(existing.st_mode) ? ": is a symbolic link, which is never replaced"
                                              : ": is not a regular file, which is never replaced");
    return nullptr;
  }

  std::string temporary;
  int create_error = 0;
  const int fd = create_temporary(path, temporary, create_error);
  if (fd < 0) {
    error = failure(temporary, create_error);
    return nullptr;
  }
  // A file replaced keeps its permissions.
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    error = failure(temporary, errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(Kind::kReplaced, fd, path, temporary));
}

OutputFile::~OutputFile() {
  if (kind_ != Kind::kStandardOutput && fd_ >= 0)
    ::close(fd_);
  if (!temporary_.empty())
    ::unlink(temporary_.c_str());
}

bool OutputFile::write(const uint8_t* data, size_t length, std::string& error) {
  while (length > 0) {
    const ssize_t written = ::write(fd_, data, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      error = failure(kind_ == Kind::kReplaced ? temporary_ : path_, written < 0 ? errno : EIO);
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (kind_ != Kind::kReplaced)
    return true;
  const int fd = std::exchange(fd_, -1);
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  if (::close(fd) != 0 || !synced) {
    error = failure(temporary_, synced ? errno : sync_error);
    return false;
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = failure(path_, errno);
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace platform::files
