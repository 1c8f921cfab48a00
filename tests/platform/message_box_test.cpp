/*
 * Checks where message_box text goes. With no handler installed, the text is written to standard
 * error with a newline and recorded as a debug trace line prefixed "MessageBox: ". A
 * ScopedMessageBoxHandler takes over for its scope, and handlers nest. When the scope ends, the
 * enclosing handler is back, and a handled box is not traced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/trace/trace.h"
#include "platform/ui/message_box.h"

namespace {

TEST(MessageBox, WithoutAHostItIsATraceLineAndALineOnStandardError) {
  platform::trace::Capture trace;
  testing::internal::CaptureStderr();
  platform::ui::message_box("Write LFT Error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Write LFT Error\n");
  EXPECT_TRUE(trace.has_debug("MessageBox: Write LFT Error"));
}

TEST(MessageBox, AHostHandlerShowsItAndIsPutBackAfterItsScope) {
  std::vector<std::string> outer;
  std::vector<std::string> inner;
  platform::ui::ScopedMessageBoxHandler host(
      [&](std::string_view text) { outer.emplace_back(text); });
  {
    platform::ui::ScopedMessageBoxHandler nested(
        [&](std::string_view text) { inner.emplace_back(text); });
    // Only the innermost handler sees this box. The outer one must not receive it.
    platform::ui::message_box("first");
  }
  // The capture starts after the nested box, so it can only see the "second" box, which the outer
  // handler takes.
  platform::trace::Capture trace;
  platform::ui::message_box("second");
  EXPECT_EQ(inner, std::vector<std::string>{"first"});
  EXPECT_EQ(outer, std::vector<std::string>{"second"});
  EXPECT_TRUE(trace.debug_lines().empty()) << "a host's box is not traced";
}

}  // namespace
