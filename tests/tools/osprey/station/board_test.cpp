#include "tools/osprey/station/board.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "tools/osprey/station/board_json.h"

namespace station {
namespace {

// A board of `ports` empty ports on one hub, on a virtual clock.
class BoardTest : public testing::Test {
 protected:
  void lay_out(unsigned ports) {
    std::vector<PortCell> cells;
    for (unsigned port = 1; port <= ports; ++port)
      cells.push_back(cell(port));
    board_.set_layout(std::move(cells));
  }
  static PortCell cell(unsigned port) {
    PortCell c;
    c.hub_index = 1;
    c.port = port;
    c.port_path = "1-1." + std::to_string(port);
    c.steps = 2;
    return c;
  }
  // The drive on `port` in `state` at `step` with its `progress`.
  void show(unsigned port, CellState state, unsigned step = 0, double progress = 0) {
    PortCell c = cell(port);
    c.state = state;
    c.step = step;
    c.step_progress = progress;
    board_.update(c);
  }
  void wait_s(uint64_t seconds) { clock_.advance_ms(seconds * 1000); }
  PortCell shown(unsigned port) { return board_.snapshot().cells.at(port - 1); }

  platform::clock::VirtualClock clock_;
  platform::clock::ScopedClock scoped_{clock_};
  Board board_;
};

TEST_F(BoardTest, DrivesPerHourCountPassedDrivesSinceTheLineStarted) {
  lay_out(3);
  EXPECT_EQ(board_.snapshot().totals.drives_per_hour, 0);
  show(1, CellState::running, 1);
  show(2, CellState::running, 1);
  wait_s(30);
  show(2, CellState::fail, 1);  // a failed drive is no throughput
  EXPECT_EQ(board_.snapshot().totals.drives_per_hour, 0);
  wait_s(30);
  show(1, CellState::pass, 2);
  EXPECT_DOUBLE_EQ(board_.snapshot().totals.drives_per_hour, 60.0);
  // With no news the rate falls as the hour goes on, and stops when the
  // run is over.
  wait_s(60);
  EXPECT_DOUBLE_EQ(board_.snapshot().totals.drives_per_hour, 30.0);
  board_.close();
  wait_s(3600);
  EXPECT_DOUBLE_EQ(board_.snapshot().totals.drives_per_hour, 30.0);
}

TEST_F(BoardTest, TotalsCountEveryEndYieldAndEmptyPorts) {
  lay_out(6);
  EXPECT_FALSE(board_.snapshot().totals.yield.has_value());
  show(1, CellState::running, 1);
  show(2, CellState::running, 1);
  show(3, CellState::running, 1);
  show(4, CellState::running, 1);
  show(5, CellState::passed_before);
  show(1, CellState::pass, 2);
  show(2, CellState::pass, 2);
  show(3, CellState::fail, 1);
  show(4, CellState::interrupted, 1);  // cut off, not judged
  BoardTotals totals = board_.snapshot().totals;
  EXPECT_EQ(totals.passed, 2u);
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_EQ(totals.interrupted, 1u);
  EXPECT_EQ(totals.passed_before, 1u);
  EXPECT_EQ(totals.empty, 1u);
  EXPECT_EQ(totals.running, 0u);
  ASSERT_TRUE(totals.yield.has_value());
  EXPECT_DOUBLE_EQ(*totals.yield, 2.0 / 3.0);

  // A new drive in a port whose drive passed: the passes stay counted.
  show(1, CellState::running, 1);
  totals = board_.snapshot().totals;
  EXPECT_EQ(totals.passed, 2u);
  EXPECT_EQ(totals.running, 1u);
}

TEST_F(BoardTest, CellsShowTheTimeRunAndTheTimeLeft) {
  lay_out(2);
  // The first drive: no step measured yet, so only its own progress tells.
  show(1, CellState::running, 1);
  wait_s(10);
  EXPECT_EQ(shown(1).elapsed_ms, 10'000u);
  EXPECT_FALSE(shown(1).left_ms.has_value());  // no progress yet
  show(1, CellState::running, 1, 0.5);
  EXPECT_FALSE(shown(1).left_ms.has_value());  // step 2 never measured
  show(1, CellState::running, 2);              // step 1 took 10 s
  wait_s(30);
  show(1, CellState::running, 2, 0.75);
  EXPECT_EQ(shown(1).left_ms, 10'000u);  // 30 s for 75 %
  wait_s(10);
  show(1, CellState::pass, 2);  // step 2 took 40 s
  EXPECT_EQ(shown(1).elapsed_ms, 50'000u);
  EXPECT_FALSE(shown(1).left_ms.has_value());
  wait_s(100);
  EXPECT_EQ(shown(1).elapsed_ms, 50'000u);  // a finished drive's time stays

  // The next drive: the measured steps tell, its progress through them too.
  show(2, CellState::running, 0);
  EXPECT_EQ(shown(2).left_ms, 50'000u);
  show(2, CellState::running, 1);
  wait_s(4);
  EXPECT_EQ(shown(2).left_ms, 46'000u);  // 10 - 4 + 40
  wait_s(20);
  EXPECT_EQ(shown(2).left_ms, 40'000u);  // overdue: the rest of step 1 is none
  show(2, CellState::running, 2, 0.5);
  EXPECT_EQ(shown(2).left_ms, 20'000u);
  EXPECT_EQ(shown(2).elapsed_ms, 24'000u);
}

TEST(BoardJson, TextThatIsNotUtf8IsShownNotThrown) {
  BoardSnapshot snapshot;
  PortCell bad;
  bad.serial = "AB\xff\xfe";
  snapshot.cells.push_back(bad);
  EXPECT_NE(board_json_line(snapshot).find("\"serial\":\"AB\xef\xbf\xbd\xef\xbf\xbd\""),
            std::string::npos);
}

TEST(BoardJson, UnknownTimesAndYieldAreNull) {
  BoardSnapshot snapshot;
  PortCell known;
  known.left_ms = 1500;
  snapshot.cells = {known, PortCell{}};
  const nlohmann::json board = board_json(snapshot);
  EXPECT_EQ(board["cells"][0]["left_ms"], 1500);
  EXPECT_TRUE(board["cells"][1]["left_ms"].is_null());
  EXPECT_TRUE(board["totals"]["yield"].is_null());
  snapshot.totals.yield = 0.5;
  EXPECT_EQ(board_json(snapshot)["totals"]["yield"], 0.5);
}

}  // namespace
}  // namespace station
