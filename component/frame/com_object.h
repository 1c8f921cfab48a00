#pragma once
// What the component's COM objects share: the reference count and the
// QueryInterface of an object that offers IUnknown, one interface and
// IOspreyStatus.

#include <atomic>

#include "component/frame/frame_texts.h"
#include "component/frame/missing_identifier.h"
#include "osprey.h"
#include "platform/trace/trace.h"

namespace osprey::frame {

// Starts at 1: the creator holds the first reference.
class ReferenceCount {
 public:
  ULONG add() { return count_.fetch_add(1) + 1; }
  ULONG release() { return count_.fetch_sub(1) - 1; }

 private:
  std::atomic<ULONG> count_{1};
};

// `found_trace` is written when `own_iid` is asked for.
template <typename Interface>
HRESULT query_component_interface(Interface* self, IOspreyStatus* status, REFIID own_iid,
                                  const char* found_trace, REFIID riid, void** object) {
  platform::trace::debug(texts::kQueryInterface);
  if (object == nullptr)
    return E_POINTER;
  if (identifier_missing(&riid)) {
    *object = nullptr;
    return E_INVALIDARG;
  }
  if (riid == IID_IUnknown) {
    platform::trace::debug(texts::kFoundIUnknown);
  } else if (riid == own_iid) {
    platform::trace::debug(found_trace);
  } else if (riid == IID_IOspreyStatus) {
    platform::trace::debug(texts::kFoundIOspreyStatus);
    *object = status;
    status->AddRef();
    return S_OK;
  } else {
    platform::trace::debug(texts::kNoInterface);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = self;
  self->AddRef();
  return S_OK;
}

}  // namespace osprey::frame
