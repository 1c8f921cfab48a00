/*
 * Keeps a per-thread apartment count and creates in-process objects. CoCreateInstance looks up the
 * class's library path in the registry and has the shared library set load the library and give
 * its DllGetClassObject. It then asks that entry point for the class factory, creates the object
 * and releases the factory.
 */
#include "platform/com/com_runtime.h"

#include <string>

#include "platform/com/guid_string.h"
#include "platform/com/inproc_libraries.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = platform::registry;

// Any bit outside these makes CoInitializeEx fail with E_INVALIDARG.
constexpr DWORD kKnownInitFlags =
    COINIT_APARTMENTTHREADED | 0x4 /* no OLE1 DDE */ | 0x8 /* speed over memory */;

struct Apartment {
  int init_count = 0;
  DWORD model = COINIT_MULTITHREADED;
};
thread_local Apartment apartment;

// The library path registered for the class, or the status code that says
// why there is none.
HRESULT inproc_server_path(REFCLSID clsid, std::string* path) {
  reg::Registry& registry = reg::current();
  std::string subkey = "CLSID\\" + platform::com::guid_to_string(clsid) + "\\InprocServer32";
  reg::Key key;
  reg::LSTATUS status =
      registry.open_key(reg::HKEY_CLASSES_ROOT, subkey, reg::KEY_QUERY_VALUE, &key);
  // Only a refused open is told apart; any other failure reads as an unregistered class.
  if (status == reg::ERROR_ACCESS_DENIED)
    return E_ACCESSDENIED;
  if (status != reg::ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  reg::Value value;
  if (registry.query_value(key, "", &value) != reg::ERROR_SUCCESS ||
      (value.type != reg::REG_SZ && value.type != reg::REG_EXPAND_SZ))
    return REGDB_E_CLASSNOTREG;
  *path = value.as_string();
  return path->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, DWORD coinit) {
  if ((coinit & ~kKnownInitFlags) != 0)
    return E_INVALIDARG;
  DWORD model = coinit & COINIT_APARTMENTTHREADED;
  // Example: two apartment-threaded calls give S_OK, then S_FALSE with a count of 2. A later
  // multithreaded call gets RPC_E_CHANGED_MODE and the count stays 2. Once the count is back at 0,
  // the model may change.
  if (apartment.init_count > 0) {
    if (model != apartment.model)
      return RPC_E_CHANGED_MODE;
    ++apartment.init_count;
    return S_FALSE;
  }
  apartment.model = model;
  apartment.init_count = 1;
  return S_OK;
}

void CoUninitialize() {
  if (apartment.init_count > 0)
    --apartment.init_count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
  if (object == nullptr)
    return E_POINTER;
  *object = nullptr;
  // *object is already null here, so every early failure leaves it cleared.
  if (apartment.init_count == 0)
    return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0)
    return REGDB_E_CLASSNOTREG;

  std::string path;
  HRESULT hr = inproc_server_path(clsid, &path);
  if (FAILED(hr))
    return hr;
  DllGetClassObjectFn get_class_object = nullptr;
  hr = platform::com::inproc_libraries().class_object_entry(path, &get_class_object);
  if (FAILED(hr))
    return hr;

  IClassFactory* factory = nullptr;
  hr = get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr))
    return hr;
  if (factory == nullptr)
    return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, object);
  factory->Release();
  // The factory is released on both outcomes; on failure the out pointer is cleared again in case
  // the library wrote to it.
  if (FAILED(hr))
    *object = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  platform::com::inproc_libraries().free_unused();
}
