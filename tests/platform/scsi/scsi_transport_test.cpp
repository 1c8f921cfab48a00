/*
 * Tests for the SCSI pass-through layer. interpret turns a raw completion plus a status preset
 * into a Result. The simulated backend routes requests by device path to attached targets.
 * Requests of an impossible shape are refused before any target sees them, and LinuxBackend
 * reports the system error of a failed open or ioctl. test::SimulatedDrive holds a ScopedBackend
 * for its lifetime, and the free open_device/execute/close_device calls reach the simulated
 * targets through it.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/scsi/linux_backend.h"
#include "platform/scsi/sg_io_outcome.h"
#include "tests/platform/scsi/fake_scsi.h"

namespace {

using namespace platform::scsi;

TEST(SgIoOutcome, MapsHostAndDriverStatusToTheRequestResult) {
  // A fixed-format sense block; only its bytes and length are compared, so its contents carry no
  // meaning here.
  const std::vector<uint8_t> sense = {0x70, 0, 0x06, 0, 0, 0, 0, 10};
  struct Case {
    const char* name;
    SgCompletion completion;
    // The value scsi_status keeps when no status comes back; cases that test for it use 1, so it
    // cannot be confused with a real GOOD of 0.
    uint8_t preset;
    bool request_ok;
    uint8_t status;
    int error;
  };
  // A host time-out wins over returned sense. A failed ioctl or a status never written leaves the
  // preset. Suggestion bits beside the sense flag (0x18) still succeed, while 0x24 fails with EIO.
  const Case cases[] = {
      {"good", {}, 0, true, 0, 0},
      {"check condition with sense",
       {0, 0x02, kHostOk, kDriverSense, true, sense},
       0,
       true,
       0x02,
       0},
      {"ioctl failed keeps the preset",
       {EBADF, 0, kHostOk, kDriverOk, true, {}},
       1,
       false,
       1,
       EBADF},
      {"timed out although sense came back",
       {0, 0x02, kHostTimeOut, kDriverSense, true, sense},
       1,
       false,
       1,
       ETIMEDOUT},
      {"aborted", {0, 0, kHostAbort, kDriverOk, true, {}}, 0, false, 0, ECANCELED},
      {"device gone", {0, 0, kHostNoConnect, kDriverOk, true, {}}, 0, false, 0, ENODEV},
      {"bus busy", {0, 0, kHostBusBusy, kDriverOk, true, {}}, 0, false, 0, EBUSY},
      {"other host error", {0, 0, 0x07, kDriverOk, true, {}}, 0, false, 0, EIO},
      {"driver time-out", {0, 0, kHostOk, kDriverTimeout, true, {}}, 0, false, 0, ETIMEDOUT},
      {"driver error with suggestion bits", {0, 0, kHostOk, 0x24, true, {}}, 0, false, 0, EIO},
      {"sense flag with suggestion bits", {0, 0x02, kHostOk, 0x18, true, {}}, 0, true, 0x02, 0},
      {"status never written keeps the preset",
       {0, 0, kHostOk, kDriverOk, false, {}},
       1,
       true,
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = interpret(c.completion, c.preset);
    EXPECT_EQ(result.request_ok, c.request_ok);
    EXPECT_EQ(result.scsi_status, c.status);
    EXPECT_EQ(result.last_error, c.error);
    // Sense is copied through even when the request failed, as in the time-out case, so its length
    // must always match.
    EXPECT_EQ(result.sense_length, c.completion.sense.size());
    EXPECT_TRUE(
        std::equal(c.completion.sense.begin(), c.completion.sense.end(), result.sense.begin()));
  }
}

// Only length, direction, timeout, preset and data are set, so every call sends the same 6-byte
// block with a 3-second limit.
Request test_unit_ready(uint8_t preset, std::span<uint8_t> data = {}) {
  Request request;
  request.cdb_length = 6;
  request.direction = Direction::kIn;
  request.timeout_seconds = 3;
  request.status_preset = preset;
  request.data = data;
  return request;
}

// Once attached, /dev/sdb reaches the same target as the drive's own handle, so two successful
// requests leave two recorded commands.
TEST(SimulatedBackend, AnswersByPathAndFailsLikeAnUnpluggedDrive) {
  test::SimulatedDrive drive;
  drive.simulated->attach("/dev/sdb", drive.target);
  const Handle block_node = open_device("/dev/sdb");
  ASSERT_NE(block_node, kInvalidHandle);
  EXPECT_TRUE(execute(block_node, test_unit_ready(0)).succeeded());
  EXPECT_TRUE(execute(drive.handle(), test_unit_ready(0)).succeeded());
  EXPECT_EQ(drive.target->sent.size(), 2u);

  // errno is cleared first, so the ENOENT check proves that open_device set it for an unknown
  // path.
  errno = 0;
  EXPECT_EQ(open_device("/dev/sg7"), kInvalidHandle);
  EXPECT_EQ(errno, ENOENT);

  // After the detach, the handle that is still open fails with ENODEV, as an unplugged drive
  // would.
  drive.simulated->detach("/dev/sdb");
  Result gone = execute(block_node, test_unit_ready(1));
  EXPECT_FALSE(gone.request_ok);
  EXPECT_EQ(gone.last_error, ENODEV);
  close_device(block_node);

  EXPECT_EQ(execute(kInvalidHandle, test_unit_ready(0)).last_error, EBADF);
  // The count is still 2, so neither the detached path nor the invalid handle reached the target.
  EXPECT_EQ(drive.target->sent.size(), 2u);
}

TEST(SimulatedBackend, HostOutcomesAndStatusPreset) {
  struct Case {
    const char* name;
    sim::ScsiHostResult host;
    uint8_t device_status;
    uint8_t preset;
    bool request_ok;
    uint8_t status;
    int error;
  };
  const Case cases[] = {
      {"check condition", sim::ScsiHostResult::kOk, 0x02, 0, true, 0x02, 0},
      {"timed out with sense", sim::ScsiHostResult::kTimedOut, 0x02, 1, false, 1, ETIMEDOUT},
      {"aborted", sim::ScsiHostResult::kAborted, 0, 0, false, 0, ECANCELED},
      {"no status, preset 1", sim::ScsiHostResult::kNoStatus, 0, 1, true, 1, 0},
      {"no status, preset 0", sim::ScsiHostResult::kNoStatus, 0, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh drive, so its one queued reply answers this request and nothing left
    // over from an earlier case does.
    test::SimulatedDrive drive;
    drive.target->replies.push_back(test::reply_with(c.host, c.device_status));
    const Result result = execute(drive.handle(), test_unit_ready(c.preset));
    EXPECT_EQ(result.request_ok, c.request_ok);
    EXPECT_EQ(result.scsi_status, c.status);
    EXPECT_EQ(result.last_error, c.error);
  }
}

// Data longer than kMaxDataLength and a CDB length of 0 or 17 all fail with EINVAL, and the empty
// sent list shows they were refused before the target.
TEST(PassThrough, RefusesRequestsOfAnImpossibleShape) {
  test::SimulatedDrive drive;
  std::vector<uint8_t> too_long(kMaxDataLength + 1);
  EXPECT_EQ(execute(drive.handle(), test_unit_ready(0, too_long)).last_error, EINVAL);
  Request no_block = test_unit_ready(0);
  no_block.cdb_length = 0;
  EXPECT_EQ(execute(drive.handle(), no_block).last_error, EINVAL);
  no_block.cdb_length = 17;
  EXPECT_EQ(execute(drive.handle(), no_block).last_error, EINVAL);
  EXPECT_TRUE(drive.target->sent.empty());

  // Exactly kMaxDataLength is accepted, so the bound is inclusive.
  std::vector<uint8_t> largest(kMaxDataLength);
  EXPECT_TRUE(execute(drive.handle(), test_unit_ready(0, largest)).succeeded());
}

TEST(LinuxBackend, ReportsTheSystemErrorOfAFailedRequest) {
  // LinuxBackend is called directly, not through a scoped backend, so these are real system calls.
  LinuxBackend backend;
  errno = 0;
  EXPECT_EQ(backend.open("/nonexistent/sg0"), kInvalidHandle);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(backend.execute(kInvalidHandle, test_unit_ready(1)).last_error, EBADF);

  // Not a SCSI node: the ioctl itself fails, and the preset stays.
  const Handle null_device = backend.open("/dev/null");
  ASSERT_NE(null_device, kInvalidHandle);
  // /dev/null opens, but the pass-through ioctl on it fails. Only a nonzero error is checked,
  // because the exact errno comes from the kernel.
  const Result result = backend.execute(null_device, test_unit_ready(1));
  EXPECT_FALSE(result.request_ok);
  EXPECT_EQ(result.scsi_status, 1);
  EXPECT_NE(result.last_error, 0);
  backend.close(null_device);
}

}  // namespace
