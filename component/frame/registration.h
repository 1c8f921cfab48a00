#pragma once
// Self-registration of the component class under HKEY_CLASSES_ROOT\CLSID.

#include <string>

#include "osprey.h"
#include "platform/registry/registry.h"

namespace osprey::frame {

// "CLSID\{122C1792-...}", the class key below HKEY_CLASSES_ROOT.
std::string class_key_path();

// Writes the class key with its description and the InprocServer32 key with
// `library_path`. SELFREG_E_CLASS when a key or value could not be written
// or the path is empty.
HRESULT register_class(platform::registry::Registry& registry, const std::string& library_path);

// Deletes the class key with everything under it. S_OK whatever the
// deletion gave, also when the key is not there.
HRESULT unregister_class(platform::registry::Registry& registry);

}  // namespace osprey::frame
