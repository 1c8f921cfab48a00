#pragma once
// Every command block the drive received, with its direction, length and
// outcome, so tests can check exactly what a host sent.

#include <cstdint>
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

}  // namespace sim::storage
