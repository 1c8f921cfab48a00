/*
 * Builds a file that takes the place of a name only once it is complete. The constructor checks
 * what is at the name and creates an exclusive temporary beside it. write() appends to it,
 * finish() flushes and closes it, and commit() renames it over the name. status_ keeps the first
 * failure, and each later step returns it without acting. pending_ means the temporary still
 * exists, and the destructor unlinks it unless a rename succeeded.
 */
#include "platform/files/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/files/outcomes.h"

namespace platform::files {
namespace {

constexpr int kNameTries = 100;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file

// ".NAME.<random>.part" in the folder of `path`.
std::string temporary_name(const std::string& path) {
  // Each thread has its own generator, so names can be made on several threads without sharing
  // state.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  char suffix[24];
  // Only 48 bits are kept, printed as 12 hex digits; "/var/x/reg.db" becomes "/var/x/.reg.db.<12
  // hex digits>.part".
  std::snprintf(suffix, sizeof suffix, ".%012llx.part",
                static_cast<unsigned long long>(random() >> 16));
  return path.substr(0, base) + "." + path.substr(base) + suffix;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string path, LinkAtName link) : path_(std::move(path)) {
  status_ = create(link);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (pending_)
    ::unlink(temporary_.c_str());
}

FileOutcome ReplacementFile::write_whole(const std::string& path, std::span<const uint8_t> bytes,
                                         LinkAtName link) {
  // write() and commit() do nothing once a step has failed, so the first failure is what comes
  // back, and the destructor removes the temporary file.
  ReplacementFile file(path, link);
  file.write(bytes);
  return file.commit();
}

FileOutcome ReplacementFile::create(LinkAtName link) {
  if (path_.empty())
    return {ENOENT};
  struct stat existing {};
  const bool exists = ::lstat(path_.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT)
    return last_error();
  // When nothing exists, existing stays zeroed and is not a regular file, but exists is false, so
  // the next check lets creation go ahead.
  const bool replaceable =
      S_ISREG(existing.st_mode) || (S_ISLNK(existing.st_mode) && link == LinkAtName::kReplace);
  // The outcome carries no errno, only the kind of thing found, which tells the caller the name is
  // left alone on purpose.
  if (exists && !replaceable)
    return {0, file_kind(existing.st_mode)};
  // EEXIST means the random name was taken and another is tried; any other open error ends the
  // attempt at once.
  for (int attempt = 0; attempt < kNameTries && fd_ < 0; ++attempt) {
    temporary_ = temporary_name(path_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 kNewFileMode);
    if (fd_ < 0 && errno != EEXIST)
      return last_error();
  }
  if (fd_ < 0)
    return {EEXIST};
  pending_ = true;
  // Only a regular file passes its permission bits on; a replaced link leaves the new file with
  // the default mode less the umask.
  if (exists && S_ISREG(existing.st_mode) && ::fchmod(fd_, existing.st_mode & 07777) != 0)
    return last_error();
  return {};
}

const FileOutcome& ReplacementFile::fail(FileOutcome outcome) {
  status_ = outcome;
  return status_;
}

FileOutcome ReplacementFile::write(std::span<const uint8_t> bytes) {
  if (!status_)
    return status_;
  const FileOutcome written = write_all(fd_, bytes);
  return written ? status_ : fail(written);
}

FileOutcome ReplacementFile::finish() {
  if (!status_ || fd_ < 0)
    return status_;
  // The fsync error is saved before close can change errno. A failing close is reported in its
  // place because it is the later step.
  const bool synced = ::fsync(fd_) == 0;
  const FileOutcome sync_error = last_error();
  // std::exchange sets fd_ to -1 before closing, so the destructor never closes the descriptor
  // again, even when close fails.
  if (::close(std::exchange(fd_, -1)) != 0)
    return fail(last_error());
  return synced ? status_ : fail(sync_error);
}

FileOutcome ReplacementFile::commit() {
  // When pending_ is false there is nothing to rename, either because the temporary was never
  // created or because it was already committed.
  if (!finish() || !pending_)
    return status_;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0)
    return fail(last_error());
  // After a rename the temporary name no longer exists, so the destructor must not unlink it.
  pending_ = false;
  return status_;
}

}  // namespace platform::files
