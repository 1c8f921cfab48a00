#pragma once
// The backend in force for one platform service: the one installed (the
// simulated machine, a test's fake) or else the service's own.

#include <memory>
#include <mutex>

namespace platform {

template <typename Backend>
class BackendSlot {
 public:
  explicit BackendSlot(std::shared_ptr<Backend> own) : own_(std::move(own)) {}

  // Held for the length of a call, so a backend replaced meanwhile stays alive.
  std::shared_ptr<Backend> current() {
    std::lock_guard lock(mutex_);
    return installed_ ? installed_ : own_;
  }

  // Installs `backend` (null: the service's own) and hands back the one it replaced.
  std::shared_ptr<Backend> exchange(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(mutex_);
    installed_.swap(backend);
    return backend;
  }

 private:
  std::mutex mutex_;
  const std::shared_ptr<Backend> own_;
  std::shared_ptr<Backend> installed_;
};

}  // namespace platform
