/*
 * Loads shared libraries only from absolute paths and wraps the handle in a move-only owner.
 * load() builds a list of candidate paths, the caller's folders first and then
 * library_candidates(), and passes each to open_library_file(), which checks that a regular file
 * is there before dlopen sees it. The first handle that loads wins, and until then the first
 * failure's text is kept as the message. The destructor and move assignment dlclose any handle
 * held, and a move leaves the source empty, so each handle is closed once.
 */
#include "platform/files/dynamic_library.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/files/files.h"
#include "platform/files/library_search.h"

namespace platform::files {

void* open_library_file(const std::string& path, std::string& message) {
  FileOutcome outcome;
  // The probe descriptor is a temporary that is closed again at the end of this statement; only
  // whether it opened matters here.
  if (open_regular_file(path, O_RDONLY, outcome).get() < 0) {
    message = path + ": " + outcome.describe();
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    message = reason != nullptr ? reason : path + ": cannot be loaded";
  }
  return handle;
}

std::string absolute_path_of(const std::string& path) {
  const std::filesystem::path given(path);
  if (!given.has_filename())
    return {};
  // The folders resolved, the file's own name kept: a library loaded through
  // its soname link is named by that link, which an upgrade keeps.
  const std::string folder = given.has_parent_path() ? given.parent_path().string() : ".";
  // Example: for "lib/libz.so.1" run from /opt/app, "lib" resolves to /opt/app/lib and the result
  // is /opt/app/lib/libz.so.1 when that exists; a path ending in a slash has no file name and
  // gives empty.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr),
                                                       &std::free);
  if (!resolved)
    return {};
  const std::filesystem::path absolute = std::filesystem::path(resolved.get()) / given.filename();
  std::error_code error;
  return std::filesystem::exists(absolute, error) ? absolute.string() : std::string();
}

std::string module_path_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    return {};
  return absolute_path_of(info.dli_fname);
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr)
    dlclose(handle_);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      error_(other.error_),
      message_(std::move(other.message_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr)
      dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = other.error_;
    message_ = std::move(other.message_);
  }
  return *this;
}

DynamicLibrary DynamicLibrary::load(const std::string& name,
                                    const std::vector<std::string>& folders) {
  DynamicLibrary library;
  // Set before any outcome so that every failure below reports not-found; only a loaded handle
  // clears it at the end.
  library.error_ = ERROR_MOD_NOT_FOUND;
  if (name.empty()) {
    library.message_ = "no library name";
    return library;
  }
  if (name.find('/') != std::string::npos) {
    // dlopen would take a relative path from the working directory.
    if (name.front() != '/')
      library.message_ = name + ": a library path must be absolute";
    else
      library.handle_ = open_library_file(name, library.message_);
  } else {
    std::vector<std::string> candidates;
    for (const std::string& folder : folders) {
      // Relative or empty caller folders are skipped, as they are in the loader's own search list.
      if (!folder.empty() && folder.front() == '/' && file_exists(folder + "/" + name))
        candidates.push_back(folder + "/" + name);
    }
    for (std::string& path : library_candidates(name))
      candidates.push_back(std::move(path));
    // The first that loads; a file of another architecture is passed over.
    for (const std::string& path : candidates) {
      std::string reason;
      library.handle_ = open_library_file(path, reason);
      if (library.handle_ != nullptr)
        break;
      // Only the first failure is kept, so the message tells of the most preferred candidate.
      if (library.message_.empty())
        library.message_ = std::move(reason);
    }
    if (library.handle_ == nullptr && library.message_.empty())
      library.message_ = name + ": not found";
  }
  if (library.handle_ != nullptr) {
    library.error_ = 0;
    library.message_.clear();
  }
  return library;
}

void* DynamicLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform::files
