#pragma once
// The backend in force for one platform service: the one installed (the
// simulated machine, a test's fake) or else the service's own.
//
// A library loaded into a program carries its own copy of the platform
// layers (the component does). A program that publishes its slots
// (qrt_publish_backends() in CMake) exports one lookup function per service;
// a library's slot that has nothing installed then uses the program's
// installed backend, so the program's simulated devices are the library's
// devices too.

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace platform {

template <typename Backend>
class BackendSlot {
 public:
  // Hands out a slot's installed backend; exported under `lookup_name`.
  using LookupFn = void (*)(std::shared_ptr<Backend>* installed);

  BackendSlot(std::shared_ptr<Backend> own, const char* lookup_name, LookupFn own_lookup)
      : own_(std::move(own)), lookup_name_(lookup_name), own_lookup_(own_lookup) {}

  // Held for the length of a call, so a backend replaced meanwhile stays alive.
  std::shared_ptr<Backend> current() {
    if (std::shared_ptr<Backend> backend = installed())
      return backend;
    if (const LookupFn program = program_lookup()) {
      std::shared_ptr<Backend> backend;
      program(&backend);
      if (backend)
        return backend;
    }
    return own_;
  }

  // True when this copy is a library's, loaded into a program that
  // publishes its slots.
  bool program_publishes() { return program_lookup() != nullptr; }

  std::shared_ptr<Backend> installed() {
    std::lock_guard lock(mutex_);
    return installed_;
  }

  // Installs `backend` (null: the service's own) and hands back the one it replaced.
  std::shared_ptr<Backend> exchange(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(mutex_);
    installed_.swap(backend);
    return backend;
  }

 private:
  // The program's lookup when it publishes one and this copy is not the
  // program's own.
  LookupFn program_lookup() {
    std::call_once(lookup_once_, [this] {
      auto found = reinterpret_cast<LookupFn>(dlsym(RTLD_DEFAULT, lookup_name_));
      program_lookup_ = found == own_lookup_ ? nullptr : found;
    });
    return program_lookup_;
  }

  std::mutex mutex_;
  const std::shared_ptr<Backend> own_;
  std::shared_ptr<Backend> installed_;
  const char* const lookup_name_;
  const LookupFn own_lookup_;
  std::once_flag lookup_once_;
  LookupFn program_lookup_ = nullptr;
};

}  // namespace platform
