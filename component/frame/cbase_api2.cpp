/*
 * Builds and tears down the IOspreyCtrl2 object and implements its IUnknown part. The constructor
 * allocates the vendor command object without throwing and counts the object. The destructor frees
 * it and uncounts it, and Release deletes the object at a count of 0.
 */
#include "component/frame/cbase_api2.h"

#include <new>

#include "component/frame/com_object.h"
#include "component/frame/frame_texts.h"
#include "component/frame/module.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

CBaseAPI2::CBaseAPI2() {
  platform::trace::debug(texts::kEntryCBaseAPI2);
  vcomm_cmd_.reset(new (std::nothrow) commands::CVCommCMDControl);
  count_object_created();
}

CBaseAPI2::~CBaseAPI2() {
  vcomm_cmd_.reset();
  count_object_destroyed();
}

HRESULT CBaseAPI2::QueryInterface(REFIID riid, void** object) {
  return query_component_interface<IOspreyCtrl2>(this, this, IID_IOspreyCtrl2,
                                                 texts::kFoundIOspreyCtrl2, riid, object);
}

ULONG CBaseAPI2::AddRef() {
  return references_.add();
}

ULONG CBaseAPI2::Release() {
  ULONG remaining = references_.release();
  if (remaining == 0)
    delete this;
  return remaining;
}

}  // namespace osprey::frame
