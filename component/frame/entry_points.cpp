// The four functions the library exports; everything else stays hidden.

#include <new>

#include "component/frame/cfactory.h"
#include "component/frame/frame_texts.h"
#include "component/frame/missing_identifier.h"
#include "component/frame/module.h"
#include "component/frame/registration.h"
#include "osprey.h"
#include "platform/registry/registry.h"
#include "platform/trace/trace.h"

// C linkage keeps the exported names unmangled, and default visibility exports them even when the
// build hides other symbols.
#define OSPREY_EXPORT extern "C" __attribute__((visibility("default")))

namespace frame = osprey::frame;
namespace texts = osprey::frame::texts;

OSPREY_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  platform::trace::debug(texts::kEntryGetClassObject);
  if (object == nullptr)
    return E_POINTER;
  *object = nullptr;
  // The weak declaration leaves this address null where no shared-library simulation is linked,
  // and the step is then skipped. A false result means QRT_SIMULATE was set but cannot be served,
  // and it fails the call before any identifier is checked.
  if (frame::install_library_simulation != nullptr && !frame::install_library_simulation())
    return E_FAIL;
  if (frame::identifier_missing(&clsid) || frame::identifier_missing(&riid))
    return E_INVALIDARG;
  if (clsid != CLSID_Osprey)
    return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) frame::CFactory;
  if (factory == nullptr)
    return E_OUTOFMEMORY;
  // The new factory starts at 1, and a successful QueryInterface makes it 2. Release then leaves
  // 1, held by the caller. On failure, Release drops it to 0 and deletes it.
  HRESULT result = factory->QueryInterface(riid, object);
  factory->Release();
  return result;
}

OSPREY_EXPORT HRESULT DllCanUnloadNow() {
  // S_FALSE while any component object lives or any LockServer lock is held.
  return frame::module_can_unload() ? S_OK : S_FALSE;
}

OSPREY_EXPORT HRESULT DllRegisterServer() {
  platform::trace::debug(texts::kEntryDllRegister);
  platform::trace::debug(texts::kEntryRegister);
  try {
    return frame::register_class(platform::registry::current(), frame::module_path(),
                                 platform::registry::registration_root());
  } catch (...) {  // nothing may cross the library boundary
    return SELFREG_E_CLASS;
  }
}

OSPREY_EXPORT HRESULT DllUnregisterServer() {
  platform::trace::debug(texts::kEntryDllUnregister);
  try {
    return frame::unregister_class(platform::registry::current(),
                                   platform::registry::registration_root());
  } catch (...) {  // nothing may cross the library boundary
    return SELFREG_E_CLASS;
  }
}
