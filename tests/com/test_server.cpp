// In-process server used by the COM tests: one class, one interface, and the
// object count DllCanUnloadNow reports.

#include <atomic>
#include <new>

#include "tests/com/test_server.h"

namespace {

// Counts the Adder objects alive, raised in the constructor and lowered in the destructor;
// DllCanUnloadNow reports S_OK only when it is zero.
std::atomic<int> live_objects{0};

class Adder final : public ITestAdder {
 public:
  Adder() { ++live_objects; }
  ~Adder() { --live_objects; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    // IUnknown and ITestAdder give the same pointer, and a successful query adds a reference that
    // the caller must release.
    if (riid == IID_IUnknown || riid == IID_ITestAdder) {
      *object = static_cast<ITestAdder*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }
  int32_t Add(int32_t a, int32_t b) override { return a + b; }

 private:
  // Starts at one for the creator's own reference, which CreateInstance drops after its query.
  std::atomic<ULONG> references_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    *object = nullptr;
    // Aggregation is refused: any outer unknown gives CLASS_E_NOAGGREGATION, with the out pointer
    // left null.
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    auto* adder = new (std::nothrow) Adder;
    if (adder == nullptr)
      return E_OUTOFMEMORY;
    // The query adds the caller's reference and the Release drops the creation reference. On
    // success the object lives on with one reference; on a failed query it is deleted at once.
    HRESULT hr = adder->QueryInterface(riid, object);
    adder->Release();
    return hr;
  }
  // Locking does nothing, and factories are not counted in live_objects, so they never keep the
  // server loaded.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** object) {
  *object = nullptr;
  if (clsid != CLSID_TestAdder)
    return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) Factory;
  if (factory == nullptr)
    return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, object);
  // As in CreateInstance, this drops the creation reference, leaving the caller's reference on
  // success and deleting the factory otherwise.
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return live_objects == 0 ? S_OK : S_FALSE;
}
