/*
 * Tests the interrupt handling of a firmware update: how a repeated stop request is answered
 * depending on its timing, how the time left is estimated from the progress reports, and how the
 * flash state is described in each download phase. Every case builds a fresh UpdateInterrupts,
 * because answers depend on the earlier requests and progress it has seen.
 */
#include "app/cli/update_interrupts.h"

#include <gtest/gtest.h>

#include <csignal>

namespace app::cli {
namespace {

using Action = UpdateInterrupts::Action;
using usbflash::DownloadPhase;

TEST(UpdateInterruptsTest, SecondRequestStopsOnlyWithinThreeSecondsOfTheOneBefore) {
  const struct {
    uint64_t gap_ms;
    Action second;
  } cases[] = {{0, Action::kStopNow}, {2999, Action::kStopNow}, {3000, Action::kHold}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    UpdateInterrupts interrupts;
    EXPECT_EQ(interrupts.on_request(SIGTERM, 10'000), Action::kAnnounce);
    EXPECT_EQ(interrupts.on_request(SIGINT, 10'000 + c.gap_ms), c.second);
    // The first request's signal decides the exit status.
    EXPECT_EQ(UpdateInterrupts::exit_status(interrupts.held_signal()), 143);
  }
  // Measured from the request before, not from the first.
  UpdateInterrupts interrupts;
  interrupts.on_request(SIGINT, 0);
  EXPECT_EQ(interrupts.on_request(SIGINT, 5000), Action::kHold);
  EXPECT_EQ(interrupts.on_request(SIGINT, 7000), Action::kStopNow);
  // Both requests here were SIGINT, so the held signal gives 130, against 143 for SIGTERM above:
  // 128 plus the signal number.
  EXPECT_EQ(UpdateInterrupts::exit_status(interrupts.held_signal()), 130);
}

TEST(UpdateInterruptsTest, EstimateScalesWhatWasDoneToWhatIsLeft) {
  const struct {
    int percent;
    uint64_t elapsed_ms;
    const char* seconds;
  } cases[] = {
      {0, 5000, "about 60 s"},  // nothing measured yet: a whole update
      {25, 10'000, "about 30 s"}, {50, 10'001, "about 11 s"},  // rounded up
      {99, 100, "about 1 s"},     {100, 0, "about 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    UpdateInterrupts interrupts;
    interrupts.progress(DownloadPhase::kErase, 0, 1000);
    // Elapsed time counts from the erase report at 1000 ms. For example, 25 percent done in 10000
    // ms leaves 75 percent, estimated at 30 s, and 50 percent in 10001 ms leaves 10.001 s, rounded
    // up to 11.
    interrupts.progress(DownloadPhase::kProgram, c.percent, 1000 + c.elapsed_ms);
    const std::string said = interrupts.announcement(1000 + c.elapsed_ms);
    EXPECT_EQ(said.rfind("the update cannot be interrupted safely; it ends in about ", 0), 0u);
    EXPECT_NE(said.find(std::string(c.seconds) + " "), std::string::npos) << said;
  }
}

TEST(UpdateInterruptsTest, FlashStateFollowsThePhase) {
  const struct {
    DownloadPhase phase;
    const char* state;
  } cases[] = {
      {DownloadPhase::kErase, "being erased"},
      {DownloadPhase::kBlankCheck, "is erased"},
      {DownloadPhase::kProgram, "programmed only in part"},
      {DownloadPhase::kReadBack, "verify did not end"},
  };
  for (const auto& c : cases) {
    UpdateInterrupts interrupts;
    interrupts.progress(c.phase, 50, 0);
    EXPECT_NE(interrupts.flash_state().find(c.state), std::string::npos) << c.state;
  }
}

}  // namespace
}  // namespace app::cli
