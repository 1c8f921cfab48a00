#pragma once
// The class object: builds a CBaseAPI for IOspreyCtrl or a CBaseAPI2 for
// IOspreyCtrl2. A new one is made for every DllGetClassObject call; it does
// not count as an object of the module.

#include "component/frame/com_object.h"
#include "osprey.h"

namespace osprey::frame {

class CFactory final : public IClassFactory {
 public:
  CFactory() = default;
  CFactory(const CFactory&) = delete;
  CFactory& operator=(const CFactory&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  ~CFactory() = default;

  ReferenceCount references_;
};

}  // namespace osprey::frame
