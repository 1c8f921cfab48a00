/*
 * Builds and tears down the IOspreyCtrl object and implements its IUnknown part. The constructor
 * allocates both command objects without throwing and counts the object. The destructor frees them
 * and uncounts it.
 */
#include "component/frame/cbase_api.h"

#include <new>

#include "component/frame/com_object.h"
#include "component/frame/frame_texts.h"
#include "component/frame/module.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

CBaseAPI::CBaseAPI() {
  platform::trace::debug(texts::kEntryCBaseAPI);
  std_cmd_.reset(new (std::nothrow) commands::CSTDCMDControl);
  vcomm_cmd_.reset(new (std::nothrow) commands::CVCommCMDControl);
  count_object_created();
}

CBaseAPI::~CBaseAPI() {
  dump_path_.reset();
  std_cmd_.reset();
  vcomm_cmd_.reset();
  count_object_destroyed();
}

HRESULT CBaseAPI::QueryInterface(REFIID riid, void** object) {
  return query_component_interface<IOspreyCtrl>(this, this, IID_IOspreyCtrl,
                                                texts::kFoundIOspreyCtrl, riid, object);
}

ULONG CBaseAPI::AddRef() {
  return references_.add();
}

ULONG CBaseAPI::Release() {
  // Kept in a local so that the return after delete this reads no member of the freed object.
  ULONG remaining = references_.release();
  if (remaining == 0)
    delete this;
  return remaining;
}

}  // namespace osprey::frame
