#pragma once
// Both component objects as a client gets them from the class object, and a
// disk handle table whose entry 1 is the recording drive.

#include <gtest/gtest.h>

#include <array>

#include "osprey.h"
#include "tests/osprey/component_fixture.h"
#include "tests/platform/scsi/fake_scsi.h"

namespace test {

inline constexpr BYTE kDiskIndex = 1;

class ComponentObjects : public ::testing::Test {
 protected:
  ComponentObjects() {
    osprey::testing::create(IID_IOspreyCtrl, ctrl_);
    osprey::testing::create(IID_IOspreyCtrl2, ctrl2_);
    handles_.fill(INVALID_HANDLE_VALUE);
    handles_[kDiskIndex] = drive_.handle();
    drive_.trace.clear();
  }

  HANDLE* table() { return handles_.data(); }

  SimulatedDrive drive_;
  osprey::testing::ComPtr<IOspreyCtrl> ctrl_;
  osprey::testing::ComPtr<IOspreyCtrl2> ctrl2_;
  std::array<HANDLE, 256> handles_{};
};

}  // namespace test
