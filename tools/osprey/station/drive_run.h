#pragma once
// One drive's run through the recipe, on its own thread with its own
// component objects and handle table. Every step updates the drive's cell
// on the board; a failure keeps its step and reason; a drive pulled out
// fails with "removed"; an interruption ends the run after the step in
// hand.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osprey.h"
#include "platform/clock/clock.h"
#include "platform/progress/progress.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/station/board.h"
#include "tools/osprey/station/recipe.h"

namespace station {

inline constexpr char kReasonRemoved[] = "removed";
inline constexpr char kReasonInterrupted[] = "interrupted";

struct StepOutcome {
  std::string step;
  bool ok = false;
  int32_t result = 0;  // the component's answer
  uint64_t ms = 0;
  std::string reason;                                  // why it failed
  std::optional<osprey::tool::FailedCommand> command;  // the request that failed
  nlohmann::json counts = nlohmann::json::object();    // what the step found
};

struct DriveOutcome {
  std::string serial;       // as the drive gives it
  std::string serial_note;  // why it is never skipped (empty, not unique)
  std::string port_path;
  std::string hub_name;
  std::string disk;  // the disk's interface name
  CellState state = CellState::fail;
  std::string reason;
  std::string failed_step;
  std::vector<StepOutcome> steps;
  nlohmann::json flash = nlohmann::json::object();  // flash ID, counts, table sizes
  nlohmann::json tables;                            // the table check's findings
  uint64_t capacity_sectors = 0;
  uint32_t bad_blocks = 0;
  platform::clock::LocalTime started, ended;
  uint64_t duration_ms = 0;
};

class DriveRun {
 public:
  // `cell` is the drive's place on the board; `port` its record from the
  // enumeration or a poll, with the disk matched; `serial_note` why the
  // drive runs whatever passed before, shown on its cell.
  DriveRun(const Recipe& recipe, Board& board, PortCell cell, const USBPortRecord& port,
           std::string serial_note);

  // Runs every step; call once, on the run's own thread.
  DriveOutcome run();
  // Shows the run's end on the board, with the report's file name.
  void finish(const DriveOutcome& outcome, const std::string& report);
  // The station saw the drive leave its port.
  void removed() { removed_ = true; }
  // The run fails at once with `reason`, sending nothing; before run().
  void refuse(std::string reason) { refusal_ = std::move(reason); }
  const PortCell& cell() const { return cell_; }

 private:
  class Work;

  friend class RunProgress;
  void show(const DriveOutcome& outcome, CellState state);
  // The step's progress as the component reports it, on the run's thread.
  void progress(uint64_t done, uint64_t total);

  const Recipe& recipe_;
  Board& board_;
  PortCell cell_;
  USBPortRecord port_;
  std::string serial_, serial_note_;
  std::string refusal_;
  std::atomic<bool> removed_{false};
  const DriveOutcome* outcome_ = nullptr;  // while run() runs
};

// Hands the component's progress reports (scan, sort, search) to the run of
// the thread that makes them; install it for the life of the station.
// A serial number as a terminal or the page shows it: control characters
// escaped, "(none)" when empty.
std::string shown_serial(const std::string& serial);

class RunProgress final : public platform::progress::Observer {
 public:
  void report(const char* step, const char* unit, uint64_t done, uint64_t total) override;
};

}  // namespace station
