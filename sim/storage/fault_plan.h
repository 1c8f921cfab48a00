#pragma once
// Faults the drive injects into chosen commands, counted from the moment
// they are planned: among all commands, or among the commands of one kind.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/core/scsi_target_model.h"
#include "sim/storage/command.h"

namespace sim::storage {

enum class FaultKind {
  kCheckCondition,  // CHECK CONDITION with the sense a real drive sends for the command
  kWrongStatus,     // a status other than GOOD, without sense
  kNoStatus,        // the device never writes a status
  kTimeOut,         // the command stalls and does not finish in time
  kAllOnes,         // the command runs, but its data in reads 0xFF in every byte
  kNotReady,        // CHECK CONDITION, NOT READY (becoming ready)
};

// What a command does, for faults aimed at one kind of command.
enum class CommandKind {
  kAny,
  kTestUnitReady,
  kRegisterRead,
  kRegisterWrite,
  kFlashId,
  kBlockStatus,
  kErase,
  kPageRead,
  kPageWrite,
  kSpareRead,
  kSpareWrite,
  kBlockMark,
  kCpuReset,
  kLunConfig,
  kIspDownload,
  kTestCommand,
  kOther,
};

CommandKind command_kind(const Command& command);

struct Fault {
  FaultKind kind = FaultKind::kCheckCondition;
  uint64_t at = 1;        // 1: the next command (of the kind) received, 2: the one after, ...
  uint64_t count = 1;     // consecutive commands (of the kind) hit
  uint8_t status = 0x08;  // for kWrongStatus: BUSY unless chosen
  CommandKind only = CommandKind::kAny;
  std::optional<uint16_t> register_address = std::nullopt;  // register commands: only this register
  std::optional<std::array<uint8_t, 3>> sense =
      std::nullopt;  // key, ASC, ASCQ instead of the command's own
};

class FaultPlan {
 public:
  void add(const Fault& fault);
  void clear() { planned_.clear(); }
  // Counts the command and gives the fault that hits it, if any.
  std::optional<Fault> take(const Command& command);
  // The reply of a fault that replaces the command's execution; none for
  // kAllOnes, which lets the command run.
  static std::optional<ScsiReply> reply(const Fault& fault, const Command& command);

 private:
  struct Planned {
    Fault fault;
    uint64_t seen = 0;  // commands it counted so far
  };
  std::vector<Planned> planned_;
};

}  // namespace sim::storage
