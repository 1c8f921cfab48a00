#pragma once
// Every command block the drive received, with its direction, length and
// outcome, so tests can check exactly what a host sent. Off until a test
// starts it: a long run's commands would hold most of the simulator's memory.

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/scsi_target_model.h"

namespace sim::storage {

struct RecordedCommand {
  std::vector<uint8_t> cdb;
  ScsiDirection direction = ScsiDirection::kNone;
  size_t length = 0;  // the host's data buffer
  uint32_t timeout_seconds = 0;
  ScsiHostResult host = ScsiHostResult::kOk;
  uint8_t status = kScsiGood;
};

class CommandRecorder {
 public:
  void start() { on_ = true; }
  // Counts every command; keeps it when started.
  void add(std::span<const uint8_t> cdb, ScsiDirection direction, size_t length,
           uint32_t timeout_seconds, const ScsiReply& reply);
  // What was kept since the last clear. Asking a recorder that was never
  // started is a test's mistake (every check on it would pass), so it ends
  // the program with the reason.
  const std::vector<RecordedCommand>& commands() const;
  void clear() { kept_.clear(); }
  uint64_t received() const { return received_; }

 private:
  bool on_ = false;
  std::vector<RecordedCommand> kept_;
  uint64_t received_ = 0;
};

}  // namespace sim::storage
