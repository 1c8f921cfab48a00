#pragma once
// What the station knows about every port of the line, shared between the
// drive runs (which write it) and the port grid (which shows it). Every
// change bumps a version number so that watchers wait for news instead of
// polling.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace station {

enum class CellState { empty, running, pass, fail, interrupted };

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
};

struct BoardTotals {
  unsigned running = 0, passed = 0, failed = 0;
  double drives_per_hour = 0;  // finished drives per hour since the first start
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
  void update(const PortCell& cell);
  BoardSnapshot snapshot() const;
  // Returns once the version passes `seen`, the board is closed, or `bound`
  // passes; the snapshot says which.
  BoardSnapshot wait_for_change(uint64_t seen, std::chrono::milliseconds bound) const;
  // The run is over: wakes every watcher.
  void close();

 private:
  BoardSnapshot snapshot_locked() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<PortCell> cells_;
  uint64_t version_ = 0;
  bool closed_ = false;
  uint64_t first_start_ms_ = 0;  // monotonic, through the clock seam
  unsigned finished_ = 0;
};

}  // namespace station
