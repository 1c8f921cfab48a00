#pragma once
// Loading a shared library by name for the time of one use.
//
// A bare file name is looked for in the given folders first, in order, and
// then where the loader would look (see library_search.h); the loader is only
// ever given an absolute path. A path with a slash must be absolute. The
// working directory is never searched.

#include <string>
#include <vector>

namespace platform::files {

// The platform's codes for the two ways loading can fail.
inline constexpr int ERROR_MOD_NOT_FOUND = 126;
inline constexpr int ERROR_PROC_NOT_FOUND = 127;

// dlopen of an absolute path once it is known to name a regular file, as
// the loader would wait on a FIFO. Null with the reason in `message`.
void* open_library_file(const std::string& path, std::string& message);

// `path` made absolute with its folders resolved but its own name kept (a
// link at that name stays the name); empty when there is no such file.
std::string absolute_path_of(const std::string& path);

// Absolute path (as absolute_path_of gives it) of the loaded file, program or
// library, that holds `address`; empty when it cannot be told.
std::string module_path_of(const void* address);

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Not loaded: error() tells why (ERROR_MOD_NOT_FOUND) and message() what
  // the loader said.
  static DynamicLibrary load(const std::string& name, const std::vector<std::string>& folders);

  bool loaded() const { return handle_ != nullptr; }
  int error() const { return error_; }
  const std::string& message() const { return message_; }

  // Null when the library has no such export.
  void* symbol(const char* name) const;
  template <typename Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  int error_ = 0;
  std::string message_;
};

}  // namespace platform::files
