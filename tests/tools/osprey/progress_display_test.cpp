// The tool's progress display on the virtual clock: the time left, the
// redraw in place on a terminal, the occasional plain lines elsewhere, and
// the component's reports reaching it.

#include "tools/osprey/progress_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"

namespace {

using osprey::tool::ProgressDisplay;
using Style = ProgressDisplay::Style;

class ProgressDisplayTest : public ::testing::Test {
 protected:
  // Records each piece the display writes, in order, so tests can check both the last draw and the
  // count of writes.
  ProgressDisplay::Sink sink() {
    return [this](std::string_view text) { out_.emplace_back(text); };
  }
  std::string all() const {
    std::string text;
    for (const std::string& piece : out_)
      text += piece;
    return text;
  }

  platform::clock::VirtualClock clock_;
  // Declared after clock_, so the clock exists before it is installed; while installed, advance_ms
  // is the only thing that moves time.
  platform::clock::ScopedClock scoped_{clock_};
  std::vector<std::string> out_;
};

TEST_F(ProgressDisplayTest, TerminalRedrawsInPlaceWithTheTimeLeft) {
  ProgressDisplay display(Style::kTerminal, sink());
  display.start("check", "blocks", 1000);
  // The bar is 30 cells wide. With nothing done yet, no time left can be estimated.
  EXPECT_EQ(out_.back(), "\rcheck [..............................] 0/1000 blocks   0%  ETA --:--");

  clock_.advance_ms(10'000);
  display.update(250);
  // After 10 s, 250 done means 25 per second; the 750 left take 30 s. 25% of 30 cells gives 7
  // filled cells.
  EXPECT_EQ(out_.back(), "\rcheck [#######.......................] 250/1000 blocks  25%  ETA 0:30");

  const size_t drawn = out_.size();
  clock_.advance_ms(50);
  display.update(251);
  // Only 50 ms have passed since the last draw, under the 100 ms spacing, so nothing is written.
  EXPECT_EQ(out_.size(), drawn) << "redrawn at most every 100 ms";

  // 3000 of an estimate of 1000: the count is the total, not past 100%.
  clock_.advance_ms(3'590'000);
  display.update(3000);
  // 10 s + 50 ms + 3590 s of elapsed time is shown as "in 1:00:00" once the count reaches the
  // total.
  EXPECT_EQ(out_.back(),
            "\rcheck [##############################] 3000/3000 blocks 100%  in 1:00:00");

  display.start("copy", "VBs", 0);  // ends the step before: its line stays
  // Starting a new step first ends the old line with "\n". A total of zero is drawn as 100%.
  EXPECT_EQ(out_[out_.size() - 2], "\n");
  EXPECT_EQ(out_.back().substr(0, 50), "\rcopy [##############################] 0/0 VBs 100");
  display.finish();
  EXPECT_EQ(out_.back(), "\n");
  display.finish();
  // Without a running step, the second finish writes nothing.
  EXPECT_EQ(out_.back(), "\n");
  EXPECT_EQ(all().find("\n\n\n"), std::string::npos) << "a second finish adds nothing";
}

TEST_F(ProgressDisplayTest, ShorterLineWipesWhatTheLongerLeft) {
  ProgressDisplay display(Style::kTerminal, sink());
  display.start("SLC test", "blocks", 10000);
  clock_.advance_ms(1000);
  display.update(1);  // "1/10000 ... ETA 2:46:39"
  const size_t longer = out_.back().size();
  clock_.advance_ms(200);
  // The second argument replaces the total. 1.2 s for 2 blocks is 0.6 s each, and 18 left comes to
  // 10.8 s, shown as 0:11. Spaces pad the line to its previous length.
  display.update(2, 20);  // the estimate mended
  EXPECT_EQ(out_.back().size(), longer);
  EXPECT_NE(out_.back().find("2/20 blocks  10%  ETA 0:11   "), std::string::npos) << out_.back();
}

TEST_F(ProgressDisplayTest, ElsewhereWritesALineAtEveryTenthAndEveryHalfMinute) {
  ProgressDisplay display(Style::kLines, sink());
  display.start("erase", "blocks", 100);
  for (uint64_t done = 1; done <= 100; ++done) {
    clock_.advance_ms(100);
    display.update(done);
  }
  display.finish();
  // Eleven lines: the start at 0 and one at each tenth up to 100. Finish adds nothing because
  // 100/100 was already written.
  ASSERT_EQ(out_.size(), 11u) << all();
  EXPECT_EQ(out_[0], "erase: 0/100 blocks (0%), ETA --:--\n");
  // After 1 s, 10 done at 0.1 s each leaves 90 × 0.1 = 9 s.
  EXPECT_EQ(out_[1], "erase: 10/100 blocks (10%), ETA 0:09\n");
  EXPECT_EQ(out_[10], "erase: 100/100 blocks (100%), in 0:10\n");
  EXPECT_EQ(all().find('\r'), std::string::npos);

  out_.clear();
  display.start("program", "VBs", 1000);  // a slow step: a line each half minute
  clock_.advance_ms(29'000);
  display.update(1);
  // At 29 s only the start line exists; the half-minute gap is first passed at 31 s.
  EXPECT_EQ(out_.size(), 1u);
  clock_.advance_ms(2'000);
  display.update(2);
  ASSERT_EQ(out_.size(), 2u);
  // 31 s for 2 is 15.5 s each, and 998 left make 15469 s, which is 4:17:49.
  EXPECT_EQ(out_[1], "program: 2/1000 VBs (0%), ETA 4:17:49\n");
  display.finish();
  EXPECT_EQ(out_.size(), 2u) << "the last state was written already";
}

TEST_F(ProgressDisplayTest, SilentWritesNothing) {
  ProgressDisplay display(Style::kSilent, sink());
  display.start("scan", "blocks", 10);
  display.update(10);
  display.finish();
  EXPECT_TRUE(out_.empty());
}

TEST_F(ProgressDisplayTest, ShowsTheReportsOfTheWorkBelowForTheScope) {
  {
    // While this object lives, platform::progress::report calls reach a display of the given
    // style.
    osprey::tool::ScopedProgress progress(Style::kLines, sink());
    platform::progress::report("erase", "blocks", 0, 2);
    platform::progress::report("erase", "blocks", 2, 2);
    platform::progress::report("check", "blocks", 0, 4);
    progress.finish();
    // After finish, a report for "check" opens the step again, so its 0/4 start line is written
    // before 1/4.
    platform::progress::report("check", "blocks", 1, 4);  // a step of the same name again
  }
  // Once the scope has ended, the report reaches no display and the output stays unchanged.
  platform::progress::report("erase", "blocks", 1, 2);  // nobody listens any more
  EXPECT_EQ(all(),
            "erase: 0/2 blocks (0%), ETA --:--\n"
            "erase: 2/2 blocks (100%), in 0:00\n"
            "check: 0/4 blocks (0%), ETA --:--\n"
            "check: 0/4 blocks (0%), ETA --:--\n"
            "check: 1/4 blocks (25%), ETA 0:00\n");
}

}  // namespace
