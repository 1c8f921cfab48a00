/*
 * Tests for the trace layer. A Capture records each debugf or out message apart, with its channel
 * and whether the wide formatter produced it. The debug sink is process-wide state, switched
 * between silent and a file by set_debug_sink_*, so tests that set a file sink end by going
 * silent. The file sink writes one message per line, stays open across a rename and refuses a
 * FIFO.
 */
#include "platform/trace/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace trace = platform::trace;

TEST(Trace, CaptureKeepsEachMessageExactlyAndApartByChannel) {
  trace::Capture capture;
  trace::debugf("\t  Wait_Cnt = %d\n", 3);
  // %8X pads to width 8, but 0x82080902 already has eight hex digits, so no padding shows.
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
  // 1000 wide characters exceed the first buffer guess, so the formatter has to retry larger; the
  // result is compared as narrow bytes.
  trace::debugf(L"%ls!", long_text.c_str());
  EXPECT_EQ(capture.debug_text(), std::string(1000, 'x') + "!");
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  // Reads the whole file as raw bytes; a missing file yields an empty string.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A file holds one message per line, as standard error does; a message
// that ends its own line keeps its one line end.
TEST(Trace, SilentSinkDropsWhatAFileSinkKeepsOnePerLine) {
  const testing_support::TempFolder folder;
  const std::string path = (folder.path() / "trace.log").string();
  trace::set_debug_sink_silent();
  trace::debugf(L"dropped %d", 1);
  trace::set_debug_sink_file(path);
  // No line end here, so the sink adds one; the next message already ends its line and gets no
  // second one.
  trace::debugf(L"  Register = 0x%02X", 0x5A);
  trace::debugf("\t  Wait_Cnt=%d\n", 3);
  trace::debug("LinkTest()");
  trace::set_debug_sink_silent();
  trace::debugf("dropped %d", 2);
  EXPECT_EQ(contents(path), "  Register = 0x5A\n\t  Wait_Cnt=3\nLinkTest()\n");
}

// Opened once: a file moved away meanwhile still gets the messages.
TEST(Trace, FileSinkStaysOpen) {
  const testing_support::TempFolder folder;
  const std::filesystem::path path = folder.path() / "trace.log";
  trace::set_debug_sink_file(path.string());
  trace::debug("first");
  // The rename comes after the first write, so "second" reaching moved.log proves the sink did not
  // reopen the file by name.
  std::filesystem::rename(path, folder.path() / "moved.log");
  trace::debug("second");
  trace::set_debug_sink_silent();
  EXPECT_EQ(contents(folder.path() / "moved.log"), "first\nsecond\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A FIFO at the name is refused at once, never waited on.
TEST(Trace, FileSinkNeverWaitsOnAFifo) {
  const testing_support::TempFolder folder;
  const std::string path = (folder.path() / "fifo").string();
  // Opening a FIFO for writing would block with no reader, so the sink must check the file kind
  // first.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  trace::set_debug_sink_file(path);
  testing::internal::CaptureStderr();
  trace::debug("lost");
  trace::debug("lost too");
  const std::string said = testing::internal::GetCapturedStderr();
  trace::set_debug_sink_silent();
  // Two messages produce a single stderr line, so the refusal is reported once rather than once
  // per message.
  EXPECT_EQ(said, "trace: cannot write to " + path + ": a FIFO, not a regular file\n");
}
