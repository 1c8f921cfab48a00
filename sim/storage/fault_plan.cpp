#include "sim/storage/fault_plan.h"

#include "sim/storage/command.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {

void FaultPlan::add(const Fault& fault, uint64_t received) {
  planned_.push_back({fault, received + fault.at});
}

std::optional<ScsiReply> FaultPlan::take(uint64_t number) const {
  for (const Planned& p : planned_) {
    if (number < p.first || number - p.first >= p.fault.count) {
      continue;
    }
    ScsiReply reply;
    switch (p.fault.kind) {
      case FaultKind::kCheckCondition:
        return check_condition(kSenseHardwareError, kAscInternalFailure);
      case FaultKind::kWrongStatus:
        reply.status = p.fault.status;
        return reply;
      case FaultKind::kNoStatus:
        reply.host = ScsiHostResult::kNoStatus;
        return reply;
      case FaultKind::kTimeOut:
        reply.host = ScsiHostResult::kTimedOut;
        return reply;
    }
  }
  return std::nullopt;
}

}  // namespace sim::storage
