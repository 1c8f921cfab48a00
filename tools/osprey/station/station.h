#pragma once
// The production line: finds the maker's drives on every port, polls the
// ports for arrivals and removals, and runs the recipe on every drive at
// once, one thread and one component object per drive. Ends when every
// drive found has finished and nothing new arrived for the settle time, or
// after an interruption once the running steps have ended.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/osprey/station/board.h"
#include "tools/osprey/station/drive_report.h"
#include "tools/osprey/station/recipe.h"

namespace station {

struct StationOptions {
  bool again = false;           // run drives whose serial passed before
  uint32_t settle_ms = 10'000;  // 0: until interrupted
  uint32_t poll_ms = 1'000;     // between two polls of the ports
};

inline constexpr char kSkippedState[] = "skipped";

struct DriveSummary {
  std::string serial, port, state, failed_step, reason, report;
  uint32_t bad_blocks = 0;
  uint64_t duration_ms = 0;
  size_t place = 0;  // the port's place in the grid
};

struct StationSummary {
  std::vector<DriveSummary> drives;  // in port order, skipped drives too
  unsigned passed = 0, failed = 0, interrupted = 0, skipped = 0;
  unsigned unwritten = 0;  // drives whose report or summary line was not written
  bool was_interrupted = false;
};

// Runs the line, its records in `folder` (prepared). False with `error`
// when the component cannot be used; the drives' own failures are in the
// summary.
bool run_station(const Recipe& recipe, const StationOptions& options, ReportFolder& folder,
                 Board& board, StationSummary& summary, std::string& error);

}  // namespace station
