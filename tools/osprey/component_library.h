#pragma once
// The component library, loaded by its real absolute path (a bare name would
// go through the loader's search path) and unloaded when this object goes.

#include <memory>
#include <string>

#include "platform/files/dynamic_library.h"

namespace osprey::tool {

// The library `name` installed or built beside this program (in its lib
// folder); empty when none is there.
std::string library_beside_program(const std::string& name);
// The libosprey.so beside this program.
std::string default_library_path();

class ComponentLibrary {
 public:
  // `path` empty: default_library_path(). Null after writing to standard
  // error what failed and what to do.
  static std::unique_ptr<ComponentLibrary> load(const std::string& path);

  const std::string& path() const { return path_; }
  // Null after writing to standard error that the entry point is missing.
  void* entry(const char* name) const;

 private:
  ComponentLibrary(std::string path, platform::files::DynamicLibrary library)
      : path_(std::move(path)), library_(std::move(library)) {}

  std::string path_;
  platform::files::DynamicLibrary library_;
};

}  // namespace osprey::tool
