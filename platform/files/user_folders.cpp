/*
 * Finds the user's home, state and data folders, and creates folder chains with owner-only rights.
 * The XDG variables and HOME are used only when they hold an absolute path; otherwise the code
 * falls back to the password database and then to /tmp. create_private_folder makes each missing
 * component in turn and checks that the result is a folder.
 */
#include "platform/files/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::files {

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The lookup uses the effective uid. When it fails, or the entry does not fit in the 4096-byte
  // buffer, the result falls back to /tmp.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_dir;
  return "/tmp";
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback under the home folder.
std::string xdg_folder(const char* variable, const char* under_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/')
    return value;
  // For example, with HOME set to "/home/u", the state folder is "/home/u/.local/state".
  return home_folder() + under_home;
}

}  // namespace

std::string user_state_folder() {
  return xdg_folder("XDG_STATE_HOME", "/.local/state");
}

std::string user_data_folder() {
  return xdg_folder("XDG_DATA_HOME", "/.local/share");
}

FileOutcome create_private_folder(const std::string& path) {
  if (path.empty())
    return {ENOENT};
  // Creates each prefix in order, so "/a/b" tries "/a" and then "/a/b". A prefix that already
  // exists gives EEXIST and is kept as it is.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return {errno};
    if (end == std::string::npos)
      break;
  }
  struct stat info {};
  // stat follows links, so a link that leads to a folder is accepted.
  if (::stat(path.c_str(), &info) != 0)
    return {errno};
  return {S_ISDIR(info.st_mode) ? 0 : ENOTDIR};
}

}  // namespace platform::files
