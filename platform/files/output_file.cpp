/*
 * Opens a command's output as one of three kinds: standard output for "-", an existing FIFO or
 * character device written in place, or a ReplacementFile for a regular file or a new name.
 * write() goes to the replacement when there is one and to the descriptor otherwise, and commit()
 * only has work for the replacement. Errors carry the path the user gave, except for writing and
 * finishing, which name the temporary file.
 */
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/outcomes.h"
#include "platform/files/replacement_file.h"

namespace platform::files {
namespace {

constexpr char kStandardOutputName[] = "-";

std::string failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string& error) {
  if (path == kStandardOutputName)
    return std::unique_ptr<OutputFile>(
        new OutputFile(Kind::kStandardOutput, STDOUT_FILENO, path, {}));

  struct stat existing {};
  // lstat, so that a link at the name is seen as a link and refused below rather than followed.
  const bool exists = ::lstat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    error = failure(path, errno);
    return nullptr;
  }
  if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode))) {
    // Opening a FIFO for writing without O_NONBLOCK waits here until a reader opens it.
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

  auto replacement = std::make_unique<ReplacementFile>(path);
  if (const FileOutcome& created = replacement->status(); !created) {
    // Named as given: the temporary name beside it means nothing to the user.
    error = *created.kind != '\0' ? path + ": " + created.describe() : failure(path, created.error);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(
      new OutputFile(Kind::kReplaced, -1, path, std::move(replacement)));
}

OutputFile::~OutputFile() {
  // Only the in-place descriptor is owned; standard output stays open.
  if (kind_ == Kind::kInPlace)
    ::close(fd_);
}

bool OutputFile::write(const uint8_t* data, size_t length, std::string& error) {
  const FileOutcome written =
      replacement_ ? replacement_->write({data, length}) : write_all(fd_, {data, length});
  if (!written)
    error = failure(replacement_ ? replacement_->temporary() : path_, written.error);
  return written.ok();
}

bool OutputFile::commit(std::string& error) {
  // Standard output and in-place nodes have nothing to finish.
  if (!replacement_)
    return true;
  // Order matters: a failed finish() returns before commit() is called, so this call never reaches
  // the rename.
  if (const FileOutcome finished = replacement_->finish(); !finished) {
    error = failure(replacement_->temporary(), finished.error);
    return false;
  }
  if (const FileOutcome renamed = replacement_->commit(); !renamed) {
    error = failure(path_, renamed.error);
    return false;
  }
  return true;
}

}  // namespace platform::files
