#pragma once
// The in-process server libraries CoCreateInstance has loaded. A library stays
// loaded while any of its objects may live: until its DllCanUnloadNow says
// S_OK at a CoFreeUnusedLibraries, or until the process ends.

#include <map>
#include <mutex>
#include <string>

#include "platform/com/com_abi.h"

namespace platform::com {

class InprocLibraries {
 public:
  // Loads the library at an absolute path (once) and gives its
  // DllGetClassObject. E_ACCESSDENIED for a relative path, CO_E_DLLNOTFOUND
  // when it cannot be loaded, CO_E_ERRORINDLL when it lacks the entry point.
  HRESULT class_object_entry(const std::string& path, DllGetClassObjectFn* entry);
  void free_unused();

 private:
  std::mutex mutex_;
  std::map<std::string, void*> loaded_;  // path -> dlopen handle
};

InprocLibraries& inproc_libraries();

}  // namespace platform::com
