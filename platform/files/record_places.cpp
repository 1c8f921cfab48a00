/*
 * Tells whether a folder and a file are fit to hold records: each check returns an empty string
 * when fit and otherwise a short reason for a message.
 */
#include "platform/files/record_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/descriptor.h"
#include "platform/files/files.h"

namespace platform::files {
namespace {

std::string error_text(int error) {
  FileOutcome outcome;
  outcome.error = error;
  return outcome.describe();
}

}  // namespace

std::string private_folder_fault(const std::string& path) {
  struct stat info {};
  // In a shared folder such as /tmp only a link's owner can swap it later.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != ::geteuid())
    return "a link of another user (uid " + std::to_string(info.st_uid) + ")";
  // stat follows a link, so the checks below apply to the folder it points to.
  if (::stat(path.c_str(), &info) != 0)
    return error_text(errno);
  if (!S_ISDIR(info.st_mode))
    return "not a folder";
  if (info.st_uid != ::geteuid())
    return "a folder of another user (uid " + std::to_string(info.st_uid) + ")";
  // Example: a folder of mode 0775 has group write and gives "a folder others may write to (mode
  // 775)".
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return std::string("a folder others may write to (mode ") + mode + ")";
  }
  return {};
}

std::string appendable_file_fault(const std::string& path) {
  struct stat info {};
  // A file not there yet counts as fit; any other lstat failure is the reason.
  if (::lstat(path.c_str(), &info) != 0)
    return errno == ENOENT ? std::string() : error_text(errno);
  if (S_ISLNK(info.st_mode))
    return "a symbolic link, not a regular file";
  if (!S_ISREG(info.st_mode))
    return "not a regular file";
  // Root could write it anyway: read-only is the owner's wish.
  if ((info.st_mode & S_IWUSR) == 0)
    return "read-only";
  // A trial open as an appender would make, without following a link or waiting; the Descriptor
  // closes it again at once.
  const Descriptor fd(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return fd.get() < 0 ? error_text(errno) : std::string();
}

}  // namespace platform::files
