/*
 * Implements the class object's IUnknown and IClassFactory. QueryInterface hands out the factory
 * itself and Release deletes it at zero. CreateInstance picks the concrete class from the
 * interface asked for and passes the new object to hand_out. LockServer feeds the module lock
 * count behind DllCanUnloadNow.
 */
#include "component/frame/cfactory.h"

#include <new>

#include "component/frame/cbase_api.h"
#include "component/frame/cbase_api2.h"
#include "component/frame/frame_texts.h"
#include "component/frame/missing_identifier.h"
#include "component/frame/module.h"
#include "platform/trace/trace.h"

namespace osprey::frame {
namespace {

// Asks a new object (holding one reference) for the caller's interface and
// drops the creation reference, so the caller ends up with the only one.
template <typename Object>
HRESULT hand_out(Object* object, REFIID riid, void** out) {
  // new (std::nothrow) gives null when allocation fails, and that is reported as E_OUTOFMEMORY.
  if (object == nullptr)
    return E_OUTOFMEMORY;
  HRESULT result = object->QueryInterface(riid, out);
  object->Release();
  return result;
}

}  // namespace

// *object is cleared before any later check, so each later failure leaves the caller a null
// pointer.
HRESULT CFactory::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr)
    return E_POINTER;
  *object = nullptr;
  if (identifier_missing(&riid))
    return E_INVALIDARG;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CFactory::AddRef() {
  return references_.add();
}

ULONG CFactory::Release() {
  ULONG remaining = references_.release();
  // The destructor is private, so reaching zero here is the only way the factory is freed.
  if (remaining == 0)
    delete this;
  return remaining;
}

HRESULT CFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  platform::trace::debug(texts::kEntryCreateInstance);
  // It is cleared first so the caller sees null even when aggregation is refused.
  if (object != nullptr)
    *object = nullptr;
  if (outer != nullptr)
    return CLASS_E_NOAGGREGATION;
  if (object == nullptr)
    return E_POINTER;
  if (identifier_missing(&riid))
    return E_INVALIDARG;
  if (riid == IID_IOspreyCtrl)
    return hand_out(new (std::nothrow) CBaseAPI, riid, object);
  if (riid == IID_IOspreyCtrl2)
    return hand_out(new (std::nothrow) CBaseAPI2, riid, object);
  return E_NOINTERFACE;
}

HRESULT CFactory::LockServer(BOOL lock) {
  count_server_lock(lock != 0);
  return S_OK;
}

}  // namespace osprey::frame
