/*
 * Checks each CSTDCMDControl command as it reaches a simulated drive: the command block,
 * direction, length and addressing of the one request it sends, the data that moves, and its debug
 * trace. EachCommandAsItTravels runs one StdCase per command on a fresh drive and control, giving
 * each a buffer of exactly the command's length. Data-in must end up as the target's pattern, and
 * data-out must reach the target unchanged. The other tests cover a failed command,
 * TestUnitReady's status, the tick count of the timed forms and the refusal of transfers over 64
 * KiB.
 */
#include <gtest/gtest.h>

#include <functional>

#include "component/commands/cstd_cmd_control.h"
#include "tests/component/commands/command_expectations.h"

namespace {

using osprey::commands::CSTDCMDControl;

using platform::scsi::Direction;
using platform::scsi::Handle;
using test::Expected;

// The capture is created before the control, so it records the line the constructor traces.
TEST(CSTDCMDControl, ConstructionTrace) {
  platform::trace::Capture trace;
  CSTDCMDControl control;
  EXPECT_EQ(trace.debug_lines(), std::vector<std::string>{"Create CSTDCMDControl class"});
}

struct StdCase {
  const char* name;
  // Calls the command with a buffer of exactly the command's length.
  std::function<int(CSTDCMDControl&, Handle, uint8_t*)> call;
  Expected expected;
  const char* trace;  // null: none
};

// Arguments run handle, LUN, path, target, so SendRead10(h, 1, 2, 3, ...) expects path 2, target 3
// and LUN 1 as the last three Expected fields. SendInquiry takes only path and target and sends
// LUN 0.
TEST(CSTDCMDControl, EachCommandAsItTravels) {
  uint32_t ticks = 0;
  // SendReadCapacity ignores its path 7 and target 9, sending path 0, target 1 and LUN 4. The
  // READ(10) count is the length divided by 512 with the remainder dropped: 65536 gives 0x0080,
  // and 1535 gives 2, not 3.
  const StdCase cases[] = {
      {"SendInquiry",
       [](auto& c, Handle h, uint8_t* b) { return c.SendInquiry(h, 2, 3, b); },
       {{0x12, 0x80, 0, 0, 0x80, 0}, Direction::kIn, 128, 3, 2, 3, 0},
       " SendInquiry()"},
      {"SendReadCapacity always PathId 0, TargetId 1, six-byte block",
       [](auto& c, Handle h, uint8_t* b) { return c.SendReadCapacity(h, 4, 7, 9, b); },
       {{0x25, 0, 0, 0, 0, 0}, Direction::kIn, 8, 3, 0, 1, 4},
       " SendReadCapacity()"},
      {"SendRead10",
       [](auto& c, Handle h, uint8_t* b) { return c.SendRead10(h, 1, 2, 3, 0x01020304, 65536, b); },
       {{0x28, 0, 1, 2, 3, 4, 0, 0x00, 0x80, 0}, Direction::kIn, 65536, 30, 2, 3, 1},
       nullptr},
      {"SendRead10 block count takes bits 9 to 24",
       [](auto& c, Handle h, uint8_t* b) { return c.SendRead10(h, 0, 0, 0, 5, 1535, b); },
       {{0x28, 0, 0, 0, 0, 5, 0, 0, 2, 0}, Direction::kIn, 1535, 30},
       nullptr},
      {"SendWrite10",
       [](auto& c, Handle h, uint8_t* b) { return c.SendWrite10(h, 1, 2, 3, 0xA0B0C0D0, 1024, b); },
       {{0x2A, 0, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 2, 0}, Direction::kOut, 1024, 30, 2, 3, 1},
       nullptr},
      {"SendRead10Timed",
       [&](auto& c, Handle h, uint8_t* b) {
         // The timed forms share ticks with the enclosing test by reference; its value is not
         // checked in this table.
         return c.SendRead10Timed(h, 1, 0, 0, 7, 512, b, &ticks);
       },
       {{0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}, Direction::kIn, 512, 30, 0, 0, 1},
       nullptr},
      {"SendWrite10Timed",
       [&](auto& c, Handle h, uint8_t* b) {
         return c.SendWrite10Timed(h, 1, 0, 0, 7, 512, b, &ticks);
       },
       {{0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0}, Direction::kOut, 512, 30, 0, 0, 1},
       nullptr},
      {"SCSI_LoadUnload",
       [](auto& c, Handle h, uint8_t*) { return c.SCSI_LoadUnload(h, 1, 2, 3, 0x02); },
       {{0x1B, 0, 0, 0, 0x02, 0}, Direction::kIn, 0, 3, 2, 3, 1},
       " SCSI_LoadUnload()"},
  };
  for (const StdCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimulatedDrive drive;
    CSTDCMDControl control;
    drive.trace.clear();
    // Data-out buffers get known input bytes so the target's copy can be compared. Data-in buffers
    // start zeroed and must come back as the pattern.
    std::vector<uint8_t> buffer = c.expected.direction == Direction::kOut
                                      ? test::input_bytes(c.expected.length)
                                      : std::vector<uint8_t>(c.expected.length);
    // ASSERT ends the case here, since the checks below read the last request.
    ASSERT_EQ(c.call(control, drive.handle(), buffer.data()), 1);
    ASSERT_EQ(drive.backend->requests.size(), 1u);
    test::expect_request(drive.last_request(), c.expected);
    if (c.expected.direction == Direction::kIn)
      EXPECT_EQ(buffer, test::pattern(c.expected.length));
    else
      EXPECT_EQ(drive.last_command().data, buffer);
    EXPECT_EQ(drive.trace.debug_lines(),
              c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
  }
}

// After a check condition the call returns 0 and the 0xEE bytes are untouched, so no data is
// copied out of a failed command. An invalid handle also gives 0.
TEST(CSTDCMDControl, FailedCommandLeavesTheOutputAlone) {
  test::SimulatedDrive drive;
  CSTDCMDControl control;
  drive.target->replies.push_back(test::reply_with(sim::ScsiHostResult::kOk, 0x02));
  std::vector<uint8_t> output(128, 0xEE);
  EXPECT_EQ(control.SendInquiry(drive.handle(), 0, 0, output.data()), 0);
  EXPECT_EQ(output, std::vector<uint8_t>(128, 0xEE));
  EXPECT_EQ(control.SendInquiry(platform::scsi::kInvalidHandle, 0, 0, output.data()), 0);
}

// Returns 1 for any request the system completed, even with CHECK CONDITION, and writes that
// status. On a timeout it returns 0 and writes 0, so the 0xAA preset never survives.
TEST(CSTDCMDControl, TestUnitReadyReportsTheStatusOfAnyCompletedRequest) {
  struct Case {
    const char* name;
    sim::ScsiReply reply;
    int result;
    uint8_t status;
  };
  const Case cases[] = {
      {"ready", {}, 1, 0},
      {"check condition", test::reply_with(sim::ScsiHostResult::kOk, 0x02), 1, 0x02},
      {"timed out", test::reply_with(sim::ScsiHostResult::kTimedOut, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimulatedDrive drive;
    CSTDCMDControl control;
    drive.target->replies.push_back(c.reply);
    uint8_t status = 0xAA;
    EXPECT_EQ(control.SendTestUnitReady(drive.handle(), 1, 2, 3, &status), c.result);
    EXPECT_EQ(status, c.status);
    // The request is built as data-in of length zero with no status preset, yet the target sees it
    // as carrying no data.
    test::expect_request(drive.last_request(),
                         {{0, 0, 0, 0, 0, 0}, Direction::kIn, 0, 3, 2, 3, 1, 0});
    EXPECT_EQ(drive.last_command().direction, sim::ScsiDirection::kNone);
  }
}

TEST(CSTDCMDControl, TimedCommandsCountPerformanceCounterTicks) {
  test::SimulatedDrive drive;
  CSTDCMDControl control;
  // Every command advances the simulated clock by 3 ms, which the timed forms report as 3'000'000
  // ticks.
  drive.target->on_command = [&](const test::SentCommand&, std::span<uint8_t>) {
    drive.clock.advance_ms(3);
  };
  std::vector<uint8_t> buffer(512);
  uint32_t ticks = 0;
  EXPECT_EQ(control.SendRead10Timed(drive.handle(), 0, 0, 0, 0, 512, buffer.data(), &ticks), 1);
  EXPECT_EQ(ticks, 3'000'000u);
  EXPECT_EQ(control.SendWrite10Timed(drive.handle(), 0, 0, 0, 0, 512, buffer.data(), &ticks), 1);
  EXPECT_EQ(ticks, 3'000'000u);

  // A failed timed command returns 0 and clears ticks.
  drive.target->replies.push_back(test::reply_with(sim::ScsiHostResult::kOk, 0x02));
  EXPECT_EQ(control.SendRead10Timed(drive.handle(), 0, 0, 0, 0, 512, buffer.data(), &ticks), 0);
  EXPECT_EQ(ticks, 0u);
}

// SendRead10 and SendWrite10 each cover one data area of at most 65536 bytes. 65536 + 512 is
// refused before anything is sent, whereas ReadDisk would split it into chunks.
TEST(CSTDCMDControl, TransfersLongerThanOneDataAreaAreRefused) {
  test::SimulatedDrive drive;
  CSTDCMDControl control;
  std::vector<uint8_t> buffer(65536 + 512);
  EXPECT_EQ(control.SendRead10(drive.handle(), 0, 0, 0, 0, 65536 + 512, buffer.data()), 0);
  EXPECT_EQ(control.SendWrite10(drive.handle(), 0, 0, 0, 0, 65536 + 512, buffer.data()), 0);
  EXPECT_TRUE(drive.target->sent.empty());
}

}  // namespace
