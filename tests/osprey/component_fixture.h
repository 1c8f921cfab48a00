/*
 * Gives tests an owning pointer for the component's interfaces and a create() helper that gets the
 * class factory and makes an object the way a client would. ComPtr releases its object when
 * destroyed or reset, and out() releases anything it holds before a factory call fills it, so a
 * reused pointer never leaks.
 */
#pragma once
// Objects of the component made the way a client makes them, released at
// the end of each test.

#include <gtest/gtest.h>

#include "osprey.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace osprey::testing {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&object_);
  }
  void reset() {
    if (object_ != nullptr)
      object_->Release();
    object_ = nullptr;
  }

 private:
  Interface* object_ = nullptr;
};

// An ASSERT failing here returns only from create(); the calling test goes on, for example from
// SetUp into the test body, unless it checks for fatal failures itself.
template <typename Interface>
void create(REFIID riid, ComPtr<Interface>& object) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Osprey, IID_IClassFactory, factory.out()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, riid, object.out()), S_OK);
  ASSERT_NE(object.get(), nullptr);
}

}  // namespace osprey::testing
