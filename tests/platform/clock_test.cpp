/*
 * Checks the virtual time sources. While a ScopedClock holds a VirtualClock, current() returns it,
 * and the previous clock comes back when the scope ends. Under a virtual clock, sleep_ms returns
 * at once. Instead it moves monotonic_ms, the performance counter and local time by the slept
 * amount and passes the amount to any sleep hook. A ThreadVirtualTime gives the thread that owns
 * it waits that move only its own view of time, leaving the shared clock and other threads where
 * they were.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace clk = platform::clock;

TEST(VirtualClock, SleepReturnsAtOnceAndMovesEveryTimeSource) {
  clk::VirtualClock clock;
  clk::ScopedClock scope(clock);
  // Worked example: 10:59:59.900 plus 900 ms and 250 ms, 1150 ms in all, ends at 11:00:01.050, as
  // checked below.
  clock.set_local_time({2026, 12, 16, 10, 59, 59, 900});
  uint64_t start = clk::monotonic_ms();
  int64_t counter = clock.performance_counter();

  uint32_t hooked = 0;
  clock.set_sleep_hook([&](uint32_t ms) { hooked += ms; });
  clk::sleep_ms(900);
  clk::sleep_ms(250);

  EXPECT_EQ(clk::monotonic_ms() - start, 1150u);
  // The performance counter moves 1,000,000 ticks per millisecond of sleep here.
  EXPECT_EQ(clock.performance_counter() - counter, 1150 * 1'000'000);
  EXPECT_EQ(hooked, 1150u);
  EXPECT_EQ(clock.sleep_calls(), 2u);
  clk::LocalTime t = clock.local_time();
  EXPECT_EQ(t.hour, 11);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.millisecond, 50);
}

TEST(VirtualClock, ScopeRestoresTheRealClock) {
  clk::Clock* before = &clk::current();
  {
    clk::VirtualClock clock;
    clk::ScopedClock scope(clock);
    EXPECT_EQ(&clk::current(), &clock);
  }
  EXPECT_EQ(&clk::current(), before);
}

// Threads that wait 1, 2, 3 and 4 s side by side each see their own wait
// pass from the shared instant, and the shared clock none of them.
TEST(ThreadVirtualTime, EachThreadSeesOnlyItsOwnWaits) {
  clk::VirtualClock shared;
  clk::ScopedClock scope(shared);
  shared.set_local_time({2026, 12, 16, 10, 0, 0, 0});
  // Shared time starts at 10:00:00.500. Thread i sleeps i+1 seconds, so its local second reads i+1
  // and its elapsed time is (i+1)*1000 ms.
  shared.advance_ms(500);
  const uint64_t start = clk::monotonic_ms();
  std::vector<uint64_t> elapsed(4);
  std::vector<int> seconds(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < elapsed.size(); ++i) {
    threads.emplace_back([&, i] {
      {
        clk::ThreadVirtualTime own;
        for (size_t n = 0; n <= i; ++n)
          clk::sleep_ms(1000);
        elapsed[i] = clk::monotonic_ms() - start;
        seconds[i] = clk::current().local_time().second;
      }
      // Once its ThreadVirtualTime is gone, the thread must see the shared clock again. Otherwise
      // elapsed is zeroed so that the comparison below fails.
      if (&clk::current() != &shared)
        elapsed[i] = 0;  // the thread's clock outlived its scope
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(elapsed, (std::vector<uint64_t>{1000, 2000, 3000, 4000}));
  EXPECT_EQ(seconds, (std::vector<int>{1, 2, 3, 4})) << "local time from 10:00:00.500";
  // None of the four threads' sleeps moved the shared clock.
  EXPECT_EQ(clk::monotonic_ms(), start);
}

TEST(ThreadVirtualTime, ChangesNothingOnTheRealClock) {
  clk::Clock* before = &clk::current();
  // Created under the real clock, a ThreadVirtualTime leaves current() returning the same object.
  clk::ThreadVirtualTime own;
  EXPECT_EQ(&clk::current(), before);
}
