#pragma once
// The component library, loaded by its real absolute path (a bare name would
// go through the loader's search path) and unloaded when this object goes.

#include <memory>
#include <string>

namespace osprey::tool {

// The libosprey.so installed or built beside this program; empty when none
// is there.
std::string default_library_path();

class ComponentLibrary {
 public:
  // `path` empty: default_library_path(). Null after writing to standard
  // error what failed and what to do.
  static std::unique_ptr<ComponentLibrary> load(const std::string& path);
  ~ComponentLibrary();
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

  const std::string& path() const { return path_; }
  // Null after writing to standard error that the entry point is missing.
  void* entry(const char* name) const;

 private:
  ComponentLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  void* handle_;
};

}  // namespace osprey::tool
