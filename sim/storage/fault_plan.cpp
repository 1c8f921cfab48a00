/*
 * Sorts each command into a CommandKind by its opcode, vendor family byte and mode byte, and keeps
 * a list of planned faults. Each planned fault counts the commands that match its kind and
 * register filter. take counts the command against every matching plan before it returns the first
 * plan whose window covers it. reply then turns that fault into the reply that stands in for
 * running the command, and uses the sense for the command's kind unless the fault gives its own.
 */
#include "sim/storage/fault_plan.h"

#include <algorithm>

#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

CommandKind nand_access_kind(uint8_t mode) {
  switch (mode) {
    case kNandSpareRead:
      return CommandKind::kSpareRead;
    case kNandSpareWrite:
      return CommandKind::kSpareWrite;
    case kNandPageRead:
      return CommandKind::kPageRead;
    case kNandPageWrite:
      return CommandKind::kPageWrite;
    case kNandErase:
      return CommandKind::kErase;
    default:
      return CommandKind::kOther;
  }
}

// Register commands are split only into reads and writes. Every configure-LUN mode other than CPU
// reset, including the data reads and writes, counts as kLunConfig. Families that are not listed
// count as kOther.
CommandKind vendor_kind(const Command& c) {
  switch (c.at(1)) {
    case kVendorRegister:
      return c.at(6) == kAccessRegisterRead    ? CommandKind::kRegisterRead
             : c.at(6) == kAccessRegisterWrite ? CommandKind::kRegisterWrite
                                               : CommandKind::kOther;
    case kVendorConfigureLun:
      return c.at(6) == kLunCpuReset ? CommandKind::kCpuReset : CommandKind::kLunConfig;
    case kVendorControlAccess:
      return c.at(6) == kControlFlashId ? CommandKind::kFlashId
             : c.at(6) == kIspDownload  ? CommandKind::kIspDownload
                                        : CommandKind::kOther;
    case kVendorBlockStatus:
      return CommandKind::kBlockStatus;
    case kVendorBlockMark:
      return CommandKind::kBlockMark;
    case kVendorNandAccess:
      return nand_access_kind(c.at(6));
    case kVendorTlcTest:
      return CommandKind::kTestCommand;
    default:
      return CommandKind::kOther;
  }
}

// The sense a real drive sends when the command itself fails.
std::array<uint8_t, 3> own_sense(CommandKind kind) {
  switch (kind) {
    case CommandKind::kErase:
      return {kSenseMediumError, kAscEraseFailure, 0};
    case CommandKind::kPageWrite:
    case CommandKind::kSpareWrite:
      return {kSenseMediumError, kAscWriteError, 0};
    case CommandKind::kPageRead:
    case CommandKind::kSpareRead:
    case CommandKind::kBlockStatus:
      return {kSenseMediumError, kAscUnrecoveredRead, 0};
    default:
      return {kSenseHardwareError, kAscInternalFailure, 0};
  }
}

}  // namespace

CommandKind command_kind(const Command& command) {
  if (command.at(0) == kOpTestUnitReady) {
    return CommandKind::kTestUnitReady;
  }
  return command.at(0) == kOpVendor ? vendor_kind(command) : CommandKind::kOther;
}

void FaultPlan::add(const Fault& fault) {
  planned_.push_back({fault, 0});
}

std::optional<Fault> FaultPlan::take(const Command& command) {
  const CommandKind kind = command_kind(command);
  std::optional<Fault> hit;
  // The loop goes on after a hit, so every matching plan still counts this command; when several
  // plans cover it, the first one added wins.
  for (Planned& p : planned_) {
    const bool kind_matches = p.fault.only == CommandKind::kAny || p.fault.only == kind;
    // The register filter compares bytes 4-5 of any command the kind test lets through, so with
    // kind kAny it narrows every command family.
    const bool register_matches =
        !p.fault.register_address || *p.fault.register_address == command.be16(4);
    if (!kind_matches || !register_matches) {
      continue;
    }
    const uint64_t number = ++p.seen;
    // Writing the test as number - at < count avoids computing at + count. With at 3 and count 2,
    // the 3rd and 4th matching commands are hit (3-3=0 and 4-3=1, both below 2), while the 5th
    // gives 2 and is not.
    if (!hit && number >= p.fault.at && number - p.fault.at < p.fault.count) {
      hit = p.fault;
    }
  }
  return hit;
}

std::optional<ScsiReply> FaultPlan::reply(const Fault& fault, const Command& command) {
  ScsiReply reply;
  switch (fault.kind) {
    case FaultKind::kCheckCondition: {
      // The kind is worked out again here from the same command block, so it matches what take
      // used.
      const auto sense = fault.sense.value_or(own_sense(command_kind(command)));
      return check_condition(sense[0], sense[1], sense[2]);
    }
    case FaultKind::kNotReady:
      return check_condition(kSenseNotReady, kAscNotReady, kAscqBecomingReady);
    case FaultKind::kWrongStatus:
      reply.status = fault.status;
      return reply;
    case FaultKind::kNoStatus:
      reply.host = ScsiHostResult::kNoStatus;
      return reply;
    case FaultKind::kTimeOut:
      reply.host = ScsiHostResult::kTimedOut;
      return reply;
    case FaultKind::kAllOnes:
      // The command runs as normal; execute then overwrites the data it read.
      return std::nullopt;
  }
  // Reached only by a value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace sim::storage
