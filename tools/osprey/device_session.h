#pragma once
// What a device command needs: the component's objects and a handle table
// with the named device opened in it.

#include <memory>
#include <string>

#include "tools/osprey/component_session.h"
#include "tools/osprey/device_table.h"

namespace osprey::tool {

class DeviceSession {
 public:
  // Null after writing to standard error what failed.
  static std::unique_ptr<DeviceSession> open(const std::string& path);

  IOspreyCtrl& ctrl() { return component_->ctrl(); }
  IOspreyCtrl2& ctrl2() { return component_->ctrl2(); }
  HANDLE* handles() { return table_.handles(); }
  BYTE index() const { return index_; }

 private:
  explicit DeviceSession(std::unique_ptr<ComponentSession> component)
      : component_(std::move(component)) {}

  // Declared first: the handles are closed before the objects go.
  std::unique_ptr<ComponentSession> component_;
  DeviceTable table_;
  BYTE index_ = 0;
};

}  // namespace osprey::tool
