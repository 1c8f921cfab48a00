#pragma once
// What the station knows about every port of the line, shared between the
// drive runs (which write it) and the port grid (which shows it). Every
// change bumps a version number so that watchers wait for news instead of
// polling.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace station {

// passed_before: a drive that passed on an earlier run, not run again.
enum class CellState { empty, running, pass, fail, interrupted, passed_before };

const char* cell_state_name(CellState state);

struct PortCell {
  // Where the port is: hubs numbered from 1 in the order the walk found them.
  unsigned hub_index = 0;
  std::string hub_name;   // e.g. "Hub 1 (2-1)"
  unsigned port = 0;      // 1-based port on that hub
  std::string port_path;  // the port's path, e.g. "2-1.3"

  CellState state = CellState::empty;
  unsigned step = 0;         // 1-based step being run, 0 when none
  unsigned steps = 0;        // steps in the recipe
  std::string step_name;     // e.g. "scan"
  double step_progress = 0;  // 0..1 of the current step

  std::string serial;
  uint64_t capacity_bytes = 0;
  unsigned bad_blocks = 0;
  std::string reason;  // why it failed
  std::string report;  // report file name in the reports folder, once written

  // Kept by the board from the times of the updates (what a writer sets is
  // ignored): how long the drive has run, or ran once it finished, and the
  // time it has left when that can be told.
  uint64_t elapsed_ms = 0;
  std::optional<uint64_t> left_ms;
};

struct BoardTotals {
  // Drives that reached each end since the line started.
  unsigned passed = 0, failed = 0, interrupted = 0, passed_before = 0;
  // Ports as they are now.
  unsigned running = 0, empty = 0;
  // Passed drives per hour since the first drive started (until the board
  // closed); failed drives do not count.
  double drives_per_hour = 0;
  // Passed of the drives judged (passed and failed); none before the first.
  std::optional<double> yield;
};

struct BoardSnapshot {
  uint64_t version = 0;
  bool closed = false;
  std::vector<PortCell> cells;
  BoardTotals totals;
};

class Board {
 public:
  // The cells in grid order (by hub, then port); replaces any earlier layout.
  void set_layout(std::vector<PortCell> cells);
  // Replaces the cell with the same port_path; unknown paths are added.
  // Times the cell's run and its steps by the clock (platform/clock).
  void update(const PortCell& cell);
  BoardSnapshot snapshot() const;
  // Returns once the version passes `seen`, the board is closed, or `bound`
  // passes; the snapshot says which.
  BoardSnapshot wait_for_change(uint64_t seen, std::chrono::milliseconds bound) const;
  // The run is over: wakes every watcher.
  void close();

 private:
  // A cell with the times of its run, monotonic milliseconds.
  struct Slot {
    PortCell cell;
    uint64_t started_ms = 0, step_started_ms = 0, ended_ms = 0;
  };
  // What each step of the recipe took the drives that went through it.
  struct StepTime {
    uint64_t total_ms = 0;
    unsigned count = 0;
  };

  BoardSnapshot snapshot_locked() const;
  void count_change(CellState before, CellState after);
  void time_change(Slot& slot, const PortCell& next, uint64_t now);
  std::optional<uint64_t> time_left(const Slot& slot, uint64_t now) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Slot> slots_;
  uint64_t version_ = 0;
  bool closed_ = false;
  std::optional<uint64_t> first_start_ms_, closed_ms_;
  BoardTotals ends_;                  // the drives that reached each end
  std::vector<StepTime> step_times_;  // by step, from 0
};

}  // namespace station
