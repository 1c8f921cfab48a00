#include "platform/trace/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace trace = platform::trace;

TEST(Trace, CaptureKeepsEachMessageExactlyAndApartByChannel) {
  trace::Capture capture;
  trace::debugf("\t  Wait_Cnt = %d\n", 3);
  trace::debugf(L"AP UpdateFWVersion:%8X\n", 0x82080902u);
  trace::out("VDR_Test\n");

  auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "\t  Wait_Cnt = 3\n");
  EXPECT_FALSE(messages[0].wide);
  EXPECT_EQ(messages[1].text, "AP UpdateFWVersion:82080902\n");
  EXPECT_TRUE(messages[1].wide);
  EXPECT_EQ(capture.out_lines(), std::vector<std::string>{"VDR_Test\n"});
  EXPECT_TRUE(capture.has_debug("\t  Wait_Cnt = 3\n"));
}

TEST(Trace, WideFormattingLongerThanFirstGuess) {
  trace::Capture capture;
  std::wstring long_text(1000, L'x');
  trace::debugf(L"%ls!", long_text.c_str());
  EXPECT_EQ(capture.debug_text(), std::string(1000, 'x') + "!");
}

TEST(Trace, SilentSinkDropsWhatAFileSinkKeeps) {
  const testing_support::TempFolder folder;
  const std::string path = (folder.path() / "trace.log").string();
  trace::set_debug_sink_silent();
  trace::debugf(L"dropped %d", 1);
  trace::set_debug_sink_file(path);
  trace::debugf(L"  Register = 0x%02X", 0x5A);
  trace::debugf("\t  Wait_Cnt=%d\n", 3);
  trace::set_debug_sink_silent();
  trace::debugf("dropped %d", 2);
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "  Register = 0x5A\t  Wait_Cnt=3\n");
}
