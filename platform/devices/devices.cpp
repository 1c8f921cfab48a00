#include "platform/devices/devices.h"

#include <mutex>

#include "platform/devices/linux_backend.h"

namespace platform::devices {
namespace {

std::mutex& backend_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Backend>& installed() {
  static std::shared_ptr<Backend> backend;
  return backend;
}

std::shared_ptr<Backend> exchange(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(backend_mutex());
  installed().swap(backend);
  return backend;
}

}  // namespace

std::shared_ptr<Backend> current() {
  static const std::shared_ptr<Backend> linux_backend = std::make_shared<LinuxBackend>();
  std::lock_guard lock(backend_mutex());
  return installed() ? installed() : linux_backend;
}

void set_backend(std::shared_ptr<Backend> backend) {
  exchange(std::move(backend));
}

ScopedBackend::ScopedBackend(std::shared_ptr<Backend> backend)
    : previous_(exchange(std::move(backend))) {}

ScopedBackend::~ScopedBackend() {
  exchange(std::move(previous_));
}

}  // namespace platform::devices
