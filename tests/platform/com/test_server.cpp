// In-process server used by the COM tests: one class, one interface, and the
// object count DllCanUnloadNow reports.

#include <atomic>
#include <new>

#include "tests/platform/com/test_server.h"

namespace {

// Number of Adder objects alive. DllCanUnloadNow allows unloading only when it is zero.
std::atomic<int> live_objects{0};

// IUnknown for an object that offers `Interface` besides it; the creator
// holds the first reference.
template <typename Interface, const IID& kIid>
class Unknown : public Interface {
 public:
  // Virtual so that the delete this in Release destroys the full Adder or Factory, which runs
  // ~Adder's decrement.
  virtual ~Unknown() = default;

  // Only IUnknown and kIid are offered. A hit adds a reference for the caller. A miss nulls
  // *object.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == kIid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  // The count is read into left before any delete, so nothing touches the object after it is
  // freed.
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }

 private:
  // Starts at 1 for the creator's reference.
  std::atomic<ULONG> references_{1};
};

class Adder final : public Unknown<ITestAdder, IID_ITestAdder> {
 public:
  Adder() { ++live_objects; }
  ~Adder() override { --live_objects; }

  int32_t Add(int32_t a, int32_t b) override { return a + b; }
};

class Factory final : public Unknown<IClassFactory, IID_IClassFactory> {
 public:
  // A new Adder holds one reference. A successful QueryInterface adds the caller's, and the
  // Release drops the creator's, leaving 1. If the query fails, the count reaches 0 and the Adder
  // is deleted, which lowers live_objects again.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    *object = nullptr;
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    auto* adder = new (std::nothrow) Adder;
    if (adder == nullptr)
      return E_OUTOFMEMORY;
    HRESULT hr = adder->QueryInterface(riid, object);
    adder->Release();
    return hr;
  }
  // Locks are not counted, so only live Adder objects keep DllCanUnloadNow from answering S_OK.
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** object) {
  *object = nullptr;
  // Only CLSID_TestAdder is served. The factory uses the same reference hand-off as
  // CreateInstance.
  if (clsid != CLSID_TestAdder)
    return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) Factory;
  if (factory == nullptr)
    return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return live_objects == 0 ? S_OK : S_FALSE;
}
