/*
 * Implements the whole-file reads and writes declared in files.h on raw descriptors.
 * open_regular_file() opens without blocking, refuses anything but a regular file and then turns
 * blocking back on; the readers pass the descriptor to read_regular(), which reads up to the byte
 * limit. Each step reports through a FileOutcome, the caller's or a local one, holding an errno or
 * the kind of file found. The two writers differ only in whether a link at the name is replaced or
 * refused.
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/files/descriptor.h"
#include "platform/files/outcomes.h"
#include "platform/files/replacement_file.h"

namespace platform::files {
namespace {

// At most `max_bytes` of the open `file`, which must be a regular file.
std::optional<std::vector<uint8_t>> read_regular(const Descriptor& file, size_t max_bytes,
                                                 FileOutcome& result) {
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    result = last_error();
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    result = {0, file_kind(info.st_mode)};
    return std::nullopt;
  }
  // Sized by the file (one byte more sees its end), so that a generous
  // bound costs nothing; grows for a file that grew or tells no size.
  std::vector<uint8_t> bytes(
      std::min(max_bytes, static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1));
  // Example: a 10-byte file with a 1 MiB limit starts with 11 bytes, reads 10, and the next read
  // returns 0, so it ends at 10; a limit of 4 reads 4 and stops without seeing the end; a file
  // reporting size 0 starts at 1 byte and doubles as it reads.
  size_t got = 0;
  while (got < max_bytes) {
    // Grows only when full, doubling but never past max_bytes; with max_bytes 0 the loop never
    // runs and an empty vector comes back.
    if (got == bytes.size())
      bytes.resize(std::min(max_bytes, bytes.size() * 2));
    ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      result = last_error();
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

}  // namespace

std::string FileOutcome::describe() const {
  // A wrong kind is reported ahead of any error; strerror's text gets its first letter lowered so
  // that it reads well after "path: ".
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
    return last_error();
  if (!S_ISREG(info.st_mode))
    return {0, file_kind(info.st_mode)};
  if (::access(path.c_str(), R_OK) != 0)
    return last_error();
  return {};
}

Descriptor open_regular_file(const std::string& path, int flags, FileOutcome& outcome,
                             mode_t mode) {
  // Non-blocking, so that a FIFO cannot hold the open up.
  Descriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  struct stat info {};
  if (file.get() < 0) {
    outcome = last_error();
    // A FIFO with no reader refuses a writer (ENXIO), a link refuses
    // O_NOFOLLOW (ELOOP): say what is there instead.
    const int found =
        (flags & O_NOFOLLOW) != 0 ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
    // The errno outcome stands unless the name exists and is not a regular file, in which case its
    // kind is reported instead.
    if (found == 0 && !S_ISREG(info.st_mode))
      outcome = {0, file_kind(info.st_mode)};
    return file;
  }
  if (::fstat(file.get(), &info) != 0) {
    outcome = last_error();
    return Descriptor(-1);
  }
  if (!S_ISREG(info.st_mode)) {
    outcome = {0, file_kind(info.st_mode)};
    return Descriptor(-1);
  }
  // O_NONBLOCK was only for the open; it is cleared so that later reads and writes block as usual.
  const int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    outcome = last_error();
    return Descriptor(-1);
  }
  outcome = {};
  return file;
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path, size_t max_bytes,
                                              FileOutcome* outcome) {
  FileOutcome local;
  FileOutcome& result = outcome != nullptr ? *outcome : local;
  const Descriptor file = open_regular_file(path, O_RDONLY, result);
  if (file.get() < 0)
    return std::nullopt;
  return read_regular(file, max_bytes, result);
}

std::optional<std::vector<uint8_t>> read_file_in_folder(const std::string& folder,
                                                        const std::string& name, size_t max_bytes,
                                                        FileOutcome* outcome) {
  FileOutcome local;
  FileOutcome& result = outcome != nullptr ? *outcome : local;
  // One file name only: a slash or NUL would reach beyond the folder, and "." and ".." name the
  // folder itself and its parent.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    result = {EINVAL};
    return std::nullopt;
  }
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    result = last_error();
    return std::nullopt;
  }
  // With O_NOFOLLOW a link makes openat fail with errno set, and read_regular reports that through
  // last_error() because its fstat is then skipped.
  Descriptor file(
      ::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  return read_regular(file, max_bytes, result);
}

FileOutcome write_file(const std::string& path, std::span<const uint8_t> bytes) {
  return ReplacementFile::write_whole(path, bytes, ReplacementFile::LinkAtName::kReplace);
}

bool replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  return ReplacementFile::write_whole(path, bytes, ReplacementFile::LinkAtName::kRefuse).ok();
}

}  // namespace platform::files
