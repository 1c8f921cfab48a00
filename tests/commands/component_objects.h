#pragma once
// Both component objects as a client gets them from the class object, and a
// disk handle table whose entry 1 is the recording drive.

#include <gtest/gtest.h>

#include <array>

#include "osprey.h"
#include "tests/commands/fake_scsi.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

namespace test {

inline constexpr BYTE kDiskIndex = 1;

class ComponentObjects : public ::testing::Test {
 protected:
  ComponentObjects() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(
        DllGetClassObject(CLSID_Osprey, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOspreyCtrl, reinterpret_cast<void**>(&ctrl_)),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOspreyCtrl2, reinterpret_cast<void**>(&ctrl2_)),
              S_OK);
    factory->Release();
    handles_.fill(INVALID_HANDLE_VALUE);
    handles_[kDiskIndex] = drive_.handle();
    drive_.trace.clear();
  }
  ~ComponentObjects() override {
    ctrl_->Release();
    ctrl2_->Release();
  }

  HANDLE* table() { return handles_.data(); }

  SimulatedDrive drive_;
  IOspreyCtrl* ctrl_ = nullptr;
  IOspreyCtrl2* ctrl2_ = nullptr;
  std::array<HANDLE, 256> handles_{};
};

}  // namespace test
