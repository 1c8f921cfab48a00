#include "platform/clock/clock.h"

#include <gtest/gtest.h>

namespace clk = platform::clock;

TEST(VirtualClock, SleepReturnsAtOnceAndMovesEveryTimeSource) {
  clk::VirtualClock clock;
  clk::ScopedClock scope(clock);
  clock.set_local_time({2026, 12, 16, 10, 59, 59, 900});
  uint64_t start = clk::monotonic_ms();
  int64_t counter = clock.performance_counter();

  uint32_t hooked = 0;
  clock.set_sleep_hook([&](uint32_t ms) { hooked += ms; });
  clk::sleep_ms(900);
  clk::sleep_ms(250);

  EXPECT_EQ(clk::monotonic_ms() - start, 1150u);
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
