/*
 * Loads in-process server libraries by absolute path, caches their handles under a lock, and
 * closes those whose DllCanUnloadNow agrees.
 */
#include "platform/com/inproc_libraries.h"

#include <dlfcn.h>

#include "platform/files/dynamic_library.h"

namespace platform::com {

HRESULT InprocLibraries::class_object_entry(const std::string& path, DllGetClassObjectFn* entry) {
  *entry = nullptr;
  // Checked before locking; an empty path is refused like a relative one.
  if (path.empty() || path.front() != '/')
    return E_ACCESSDENIED;
  std::lock_guard lock(mutex_);
  auto found = loaded_.find(path);
  std::string reason;
  void* handle =
      found != loaded_.end() ? found->second : platform::files::open_library_file(path, reason);
  if (handle == nullptr)
    return CO_E_DLLNOTFOUND;
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (get_class_object == nullptr) {
    // Only a handle opened by this call is closed; a cached one stays loaded for objects it may
    // already have made.
    if (found == loaded_.end())
      dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  // Does nothing when the path is already cached.
  loaded_.emplace(path, handle);
  *entry = get_class_object;
  return S_OK;
}

void InprocLibraries::free_unused() {
  std::lock_guard lock(mutex_);
  for (auto it = loaded_.begin(); it != loaded_.end();) {
    auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(it->second, "DllCanUnloadNow"));
    // A library without DllCanUnloadNow is never closed here.
    if (can_unload != nullptr && can_unload() == S_OK) {
      dlclose(it->second);
      it = loaded_.erase(it);
    } else {
      ++it;
    }
  }
}

InprocLibraries& inproc_libraries() {
  static InprocLibraries libraries;
  return libraries;
}

}  // namespace platform::com
