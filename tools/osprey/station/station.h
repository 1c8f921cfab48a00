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
#include "tools/osprey/station/recipe.h"

namespace station {

struct StationOptions {
  std::string reports = "reports";
  bool again = false;           // run drives whose serial passed before
  uint32_t settle_ms = 10'000;  // 0: until interrupted
  uint32_t poll_ms = 1'000;     // between two polls of the ports
};

struct DriveSummary {
  std::string serial, port, state, failed_step, reason, report;
};

struct StationSummary {
  std::vector<DriveSummary> drives;  // in the order the runs ended
  unsigned passed = 0, failed = 0, interrupted = 0, skipped = 0;
  unsigned unwritten = 0;  // reports that could not be written
  bool was_interrupted = false;
};

// False with `error` when the line cannot start (component, reports
// folder); the drives' own failures are in the summary.
bool run_station(const Recipe& recipe, const StationOptions& options, Board& board,
                 StationSummary& summary, std::string& error);

}  // namespace station
