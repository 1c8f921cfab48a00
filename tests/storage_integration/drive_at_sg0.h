/*
 * A test fixture that attaches a fresh simulated flash drive at /dev/sg0 to a simulated SCSI
 * backend and opens that path through platform::scsi, with a virtual clock in force. Members are
 * built in the order they are declared and destroyed in reverse, so each scoped installer outlives
 * nothing it refers to. TearDown closes the handle while the backend is still installed.
 */
#pragma once
// The simulated flash drive at /dev/sg0 behind the simulated pass-through,
// opened, with a virtual clock and the trace captured.

#include <gtest/gtest.h>

#include <memory>

#include "platform/clock/clock.h"
#include "platform/trace/trace.h"
#include "sim/scsi_targets/simulated_backend.h"
#include "sim/storage/flash_drive.h"

namespace storage_test {

class DriveAtSg0 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recording is switched on before attach, so the commands the drive records start with the
    // first one sent through the backend.
    drive_->record_commands();
    backend_->attach("/dev/sg0", drive_);
    handle_ = platform::scsi::open_device("/dev/sg0");
    ASSERT_NE(handle_, platform::scsi::kInvalidHandle);
  }
  void TearDown() override { platform::scsi::close_device(handle_); }

  platform::trace::Capture trace_;
  platform::clock::VirtualClock clock_;
  // Declared after clock_, so the clock exists when the scope installs it and is still alive when
  // the scope ends.
  platform::clock::ScopedClock scoped_clock_{clock_};
  std::shared_ptr<sim::storage::FlashDrive> drive_ = std::make_shared<sim::storage::FlashDrive>();
  std::shared_ptr<platform::scsi::SimulatedBackend> backend_ =
      std::make_shared<platform::scsi::SimulatedBackend>();
  // Declared after backend_ for the same reason: the scoped install needs the backend built first,
  // and open_device in SetUp goes through this backend.
  platform::scsi::ScopedBackend scoped_backend_{backend_};
  // Starts invalid, so the assertion in SetUp catches a failed open.
  platform::scsi::Handle handle_ = platform::scsi::kInvalidHandle;
};

}  // namespace storage_test
