#pragma once
// Installs a backend for a scope (a test, a simulated run) and puts back the
// one it replaced when the scope ends.

#include <memory>
#include <utility>

namespace platform {

// `exchange` installs a backend and hands back the one it replaced.
template <typename Backend, std::shared_ptr<Backend> (*exchange)(std::shared_ptr<Backend>)>
class ScopedBackend {
 public:
  explicit ScopedBackend(std::shared_ptr<Backend> backend)
      : previous_(exchange(std::move(backend))) {}
  ~ScopedBackend() { exchange(std::move(previous_)); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  std::shared_ptr<Backend> previous_;
};

}  // namespace platform
