#include "tools/osprey/station/board.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace station {

const char* cell_state_name(CellState state) {
  switch (state) {
    case CellState::empty:
      return "empty";
    case CellState::running:
      return "running";
    case CellState::pass:
      return "pass";
    case CellState::fail:
      return "fail";
    case CellState::interrupted:
      return "interrupted";
  }
  return "empty";
}

static bool finished(CellState state) {
  return state == CellState::pass || state == CellState::fail || state == CellState::interrupted;
}

void Board::set_layout(std::vector<PortCell> cells) {
  {
    std::lock_guard lock(mutex_);
    cells_ = std::move(cells);
    ++version_;
  }
  changed_.notify_all();
}

void Board::update(const PortCell& cell) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(cells_.begin(), cells_.end(),
                           [&](const PortCell& c) { return c.port_path == cell.port_path; });
    const CellState before = it == cells_.end() ? CellState::empty : it->state;
    if (cell.state == CellState::running && before != CellState::running && first_start_ms_ == 0)
      first_start_ms_ = platform::clock::monotonic_ms();
    if (finished(cell.state) && !finished(before))
      ++finished_;
    if (it == cells_.end())
      cells_.push_back(cell);
    else
      *it = cell;
    ++version_;
  }
  changed_.notify_all();
}

BoardSnapshot Board::snapshot_locked() const {
  BoardSnapshot snap;
  snap.version = version_;
  snap.closed = closed_;
  snap.cells = cells_;
  for (const PortCell& cell : cells_) {
    if (cell.state == CellState::running)
      ++snap.totals.running;
    if (cell.state == CellState::pass)
      ++snap.totals.passed;
    if (cell.state == CellState::fail)
      ++snap.totals.failed;
  }
  if (first_start_ms_ != 0) {
    const uint64_t elapsed = platform::clock::monotonic_ms() - first_start_ms_;
    if (elapsed > 0)
      snap.totals.drives_per_hour = finished_ * 3'600'000.0 / elapsed;
  }
  return snap;
}

BoardSnapshot Board::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_locked();
}

BoardSnapshot Board::wait_for_change(uint64_t seen, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [&] { return version_ != seen || closed_; });
  return snapshot_locked();
}

void Board::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ++version_;
  }
  changed_.notify_all();
}

}  // namespace station
