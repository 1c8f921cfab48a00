/*
 * Keeps the station's board of drive ports. Each port path has one slot holding the last reported
 * cell; the board also keeps counters of how drives ended and mean step durations learned as
 * drives move through steps. update matches a cell to its slot by port path, appending a slot for
 * a new path, and records state and timing changes before storing the cell. Snapshots copy the
 * cells with elapsed and estimated remaining times, plus totals such as yield and drives per hour.
 * Each change bumps version_ under the mutex and wakes waiters, so wait_for_change returns when
 * the version differs from what the caller saw, when the board closes, or when the bound expires.
 */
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
    case CellState::passed_before:
      return "passed-before";
  }
  // A value outside the listed states falls back to "empty".
  return "empty";
}

// Replacing the layout drops all slot timing but keeps the end counters, the step times and the
// first start.
void Board::set_layout(std::vector<PortCell> cells) {
  {
    std::lock_guard lock(mutex_);
    slots_.clear();
    for (PortCell& cell : cells)
      slots_.push_back({std::move(cell)});
    ++version_;
  }
  changed_.notify_all();
}

// Only a change into an end state is counted, so the same pass reported twice adds one.
void Board::count_change(CellState before, CellState after) {
  if (after == before)
    return;
  switch (after) {
    case CellState::pass:
      ++ends_.passed;
      break;
    case CellState::fail:
      ++ends_.failed;
      break;
    case CellState::interrupted:
      ++ends_.interrupted;
      break;
    case CellState::passed_before:
      ++ends_.passed_before;
      break;
    case CellState::empty:
    case CellState::running:
      break;
  }
}

void Board::time_change(Slot& slot, const PortCell& next, uint64_t now) {
  const PortCell& last = slot.cell;
  const bool was_running = last.state == CellState::running;
  // Entering running starts both the drive's clock and its step clock, and the first drive ever
  // started marks the start used for the hourly rate.
  if (next.state == CellState::running && !was_running) {
    slot.started_ms = slot.step_started_ms = now;
    slot.ended_ms = 0;
    if (!first_start_ms_)
      first_start_ms_ = now;
    return;
  }
  // Timing changes only when a drive moves within running or leaves it; other transitions leave
  // slot times alone.
  if (!was_running)
    return;
  // A step is measured when the drive goes on to the next one or passes.
  const bool step_done =
      (next.state == CellState::running && next.step != last.step) || next.state == CellState::pass;
  // Steps are numbered from 1, step 0 is never measured, and step_times_ grows to the highest step
  // finished: a drive finishing step 3 when only one entry exists resizes it to 3.
  if (step_done && last.step > 0) {
    if (step_times_.size() < last.step)
      step_times_.resize(last.step);
    step_times_[last.step - 1].total_ms += now - slot.step_started_ms;
    ++step_times_[last.step - 1].count;
  }
  // A new step restarts the step clock. Leaving running for any state stamps the end time, and a
  // fail or interruption leaves its partial step unmeasured.
  if (next.state == CellState::running && next.step != last.step)
    slot.step_started_ms = now;
  if (next.state != CellState::running)
    slot.ended_ms = now;
}

void Board::update(const PortCell& cell) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.cell.port_path == cell.port_path; });
    // A cell from a port path not seen before gets a default slot appended at the end.
    if (it == slots_.end())
      it = slots_.insert(slots_.end(), Slot{});
    count_change(it->cell.state, cell.state);
    // count_change and time_change compare against the stored cell, so they must run before it is
    // replaced.
    time_change(*it, cell, platform::clock::monotonic_ms());
    it->cell = cell;
    ++version_;
  }
  changed_.notify_all();
}

// The rest of the step in hand, from what it took other drives or, before
// any finished it, from this drive's progress through it; then the steps
// after it as they took other drives. Nothing while any part is unknown.
std::optional<uint64_t> Board::time_left(const Slot& slot, uint64_t now) const {
  const PortCell& cell = slot.cell;
  auto measured = [&](unsigned step) -> std::optional<double> {
    if (step == 0 || step > step_times_.size() || step_times_[step - 1].count == 0)
      return std::nullopt;
    return static_cast<double>(step_times_[step - 1].total_ms) / step_times_[step - 1].count;
  };
  // With a step mean of 60 s, progress 0.25 leaves 45 s. With no mean, 20 s spent at progress 0.25
  // extrapolates to 20 × 0.75 / 0.25 = 60 s.
  const double progress = std::clamp(cell.step_progress, 0.0, 1.0);
  const double in_step = static_cast<double>(now - slot.step_started_ms);
  double left = 0;
  if (cell.step > 0) {
    // With a mean but no reported progress, the time already spent in the step is subtracted,
    // floored at zero.
    if (const auto mean = measured(cell.step))
      left = progress > 0 ? *mean * (1 - progress) : std::max(*mean - in_step, 0.0);
    else if (progress > 0)
      left = in_step * (1 - progress) / progress;
    else
      return std::nullopt;
  }
  for (unsigned step = cell.step + 1; step <= cell.steps; ++step) {
    const auto mean = measured(step);
    if (!mean)
      return std::nullopt;
    left += *mean;
  }
  return static_cast<uint64_t>(left + 0.5);
}

BoardSnapshot Board::snapshot_locked() const {
  const uint64_t now = platform::clock::monotonic_ms();
  BoardSnapshot snap;
  snap.version = version_;
  snap.closed = closed_;
  snap.totals = ends_;
  for (const Slot& slot : slots_) {
    PortCell& cell = snap.cells.emplace_back(slot.cell);
    cell.elapsed_ms = 0;
    cell.left_ms.reset();
    // Only running cells get a live elapsed time and estimate; ended cells show their fixed run
    // length, and others show zero.
    if (cell.state == CellState::running) {
      ++snap.totals.running;
      cell.elapsed_ms = now - slot.started_ms;
      cell.left_ms = time_left(slot, now);
    } else if (slot.ended_ms != 0) {
      cell.elapsed_ms = slot.ended_ms - slot.started_ms;
    }
    if (cell.state == CellState::empty)
      ++snap.totals.empty;
  }
  // Yield is passes over passes plus fails, so interrupted and passed-before drives leave it
  // unchanged: 9 passed and 1 failed give 0.9.
  const unsigned judged = ends_.passed + ends_.failed;
  if (judged > 0)
    snap.totals.yield = static_cast<double>(ends_.passed) / judged;
  if (first_start_ms_) {
    // The rate runs from the first start to close, or to now while the board is open: 30 passes in
    // 1'800'000 ms give 60 drives per hour.
    const uint64_t elapsed = closed_ms_.value_or(now) - *first_start_ms_;
    if (elapsed > 0)
      snap.totals.drives_per_hour = ends_.passed * 3'600'000.0 / static_cast<double>(elapsed);
  }
  return snap;
}

BoardSnapshot Board::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_locked();
}

BoardSnapshot Board::wait_for_change(uint64_t seen, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups; a timeout still returns a current snapshot,
  // whose version the caller can compare.
  changed_.wait_for(lock, bound, [&] { return version_ != seen || closed_; });
  return snapshot_locked();
}

void Board::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closed_ms_ = platform::clock::monotonic_ms();
    ++version_;
  }
  changed_.notify_all();
}

}  // namespace station
