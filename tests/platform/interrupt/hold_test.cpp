#include "platform/interrupt/hold.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace platform::interrupt {
namespace {

// A request during a Hold reaches its handler, on a thread of the Hold's
// own, instead of ending the process; afterwards the old handling is back.
TEST(HoldTest, RequestsGoToTheHandlerOnItsOwnThreadWhileItLives) {
  std::promise<std::pair<int, std::thread::id>> first;
  std::promise<int> second;
  int seen = 0;
  {
    Hold hold([&](int signal) {
      if (++seen == 1)
        first.set_value({signal, std::this_thread::get_id()});
      else
        second.set_value(signal);
    });
    ASSERT_TRUE(hold.active());
    std::raise(SIGTERM);
    auto [signal, thread] = first.get_future().get();
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_NE(thread, std::this_thread::get_id());
    std::raise(SIGINT);
    EXPECT_EQ(second.get_future().get(), SIGINT);
  }
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace platform::interrupt
