#pragma once

#include <cstdint>

#include "sim/core/scsi_target_model.h"

namespace simrun {

// The target's size by READ CAPACITY(10); 0 when it does not answer.
uint64_t capacity_bytes(sim::ScsiTargetModel& target);

}  // namespace simrun
