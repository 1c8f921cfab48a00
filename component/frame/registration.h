#pragma once
// Self-registration of the component class under HKEY_CLASSES_ROOT\CLSID:
// in HKEY_LOCAL_MACHINE's classes when run as root, else in the user's.

#include <string>

#include "osprey.h"
#include "platform/registry/registry.h"

namespace osprey::frame {

// "CLSID\{122C1792-...}", the class key below HKEY_CLASSES_ROOT.
std::string class_key_path();
// "Software\Classes\CLSID\{...}", the class key below the root registered in.
std::string registered_class_path();

// Writes the class key with its description and the InprocServer32 key with
// `library_path` below `root`'s classes, in one transaction. SELFREG_E_CLASS
// when a key or value could not be written (nothing is then left behind) or
// the path is empty.
HRESULT register_class(platform::registry::Registry& registry, const std::string& library_path,
                       platform::registry::Root root);

// Deletes the class key below `root`'s classes with everything under it, in
// one transaction. S_OK when it is gone or was never there; SELFREG_E_CLASS
// when it is there and could not be deleted (a read-only or damaged file).
HRESULT unregister_class(platform::registry::Registry& registry, platform::registry::Root root);

}  // namespace osprey::frame
