#pragma once
// A disk or volume the discovery code opens for a moment and closes again on
// every path.

#include <string>
#include <utility>

#include "platform/devices/devices.h"

namespace osprey::discovery {

class OpenedDevice {
 public:
  // The backend outlives this object: callers hold it for the whole call.
  OpenedDevice(platform::devices::Backend& backend, const std::string& name)
      : backend_(&backend), handle_(backend.open(name)) {}
  // Takes over a handle opened elsewhere (may be the invalid one).
  static OpenedDevice adopt(platform::devices::Backend& backend, platform::devices::Handle handle) {
    return OpenedDevice(backend, handle);
  }
  ~OpenedDevice() { reset(); }
  OpenedDevice(OpenedDevice&& other) noexcept
      : backend_(other.backend_), handle_(other.release()) {}
  OpenedDevice& operator=(OpenedDevice&&) = delete;
  OpenedDevice(const OpenedDevice&) = delete;
  OpenedDevice& operator=(const OpenedDevice&) = delete;

  bool is_open() const { return handle_ != platform::devices::kInvalidHandle; }
  platform::devices::Handle get() const { return handle_; }
  // Hands the handle on; this object then closes nothing.
  platform::devices::Handle release() {
    return std::exchange(handle_, platform::devices::kInvalidHandle);
  }
  void reset() {
    if (is_open())
      backend_->close(release());
  }

 private:
  OpenedDevice(platform::devices::Backend& backend, platform::devices::Handle handle)
      : backend_(&backend), handle_(handle) {}

  platform::devices::Backend* backend_;
  platform::devices::Handle handle_;
};

}  // namespace osprey::discovery
