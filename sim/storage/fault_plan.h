#pragma once
// Faults the drive injects into chosen commands, counted from the moment
// they are planned.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/scsi_target_model.h"

namespace sim::storage {

enum class FaultKind {
  kCheckCondition,  // CHECK CONDITION, HARDWARE ERROR sense
  kWrongStatus,     // a status other than GOOD, without sense
  kNoStatus,        // the device never writes a status
  kTimeOut,         // the command does not finish in time
};

struct Fault {
  FaultKind kind = FaultKind::kCheckCondition;
  uint64_t at = 1;        // 1: the next command received, 2: the one after, ...
  uint64_t count = 1;     // consecutive commands hit
  uint8_t status = 0x08;  // for kWrongStatus: BUSY unless chosen
};

class FaultPlan {
 public:
  // `received` is the number of commands received so far.
  void add(const Fault& fault, uint64_t received);
  void clear() { planned_.clear(); }
  // The reply that replaces the execution of command number `number` (1-based), if any.
  std::optional<ScsiReply> take(uint64_t number) const;

 private:
  struct Planned {
    Fault fault;
    uint64_t first = 0;  // absolute command number
  };
  std::vector<Planned> planned_;
};

}  // namespace sim::storage
