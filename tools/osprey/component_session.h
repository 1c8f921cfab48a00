#pragma once
// The component's two objects for one run of the tool, made the way
// CoCreateInstance makes them (the library's DllGetClassObject, then the
// class object's CreateInstance) from the library beside this program, so
// that device commands work without a registration.

#include <memory>

#include "osprey.h"
#include "tools/osprey/component_library.h"

namespace osprey::tool {

class ComponentSession {
 public:
  // Null after writing to standard error what failed.
  static std::unique_ptr<ComponentSession> start();
  // Releases the objects before the library is unloaded.
  ~ComponentSession();
  ComponentSession(const ComponentSession&) = delete;
  ComponentSession& operator=(const ComponentSession&) = delete;

  IOspreyCtrl& ctrl() { return *ctrl_; }
  IOspreyCtrl2& ctrl2() { return *ctrl2_; }

 private:
  explicit ComponentSession(std::unique_ptr<ComponentLibrary> library)
      : library_(std::move(library)) {}

  std::unique_ptr<ComponentLibrary> library_;
  IOspreyCtrl* ctrl_ = nullptr;
  IOspreyCtrl2* ctrl2_ = nullptr;
};

}  // namespace osprey::tool
