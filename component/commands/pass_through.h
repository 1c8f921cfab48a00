#pragma once
// Sends one command block with its data through the platform's SCSI
// pass-through. Each command gets its own zeroed data area: data to send is
// copied in first, received data is copied out to the caller only when the
// command succeeded, and never more than the command's length either way.

#include <cstdint>

#include "component/commands/command_block.h"
#include "platform/scsi/scsi.h"

namespace osprey::commands {

using platform::scsi::Direction;
using platform::scsi::Handle;
using platform::scsi::Result;

struct Command {
  CommandBlock block;
  Direction direction = Direction::kNone;
  uint32_t length = 0;
  uint32_t timeout_seconds = 0;
  uint8_t path_id = 0;
  uint8_t target_id = 0;
  uint8_t lun = 0;
  bool preset = false;  // status byte 1 before the request
  // Passwords and keys: the reused data area is cleared once the command is done.
  bool secret = false;
};

// `source` (length bytes, may be null when nothing is to be sent) goes into
// the data area before the request; on success the data area goes to
// `destination` (length bytes) when that is given. A length the data area
// cannot hold, or missing buffers for a non-zero length, fail the command
// without a request.
Result send_command(Handle handle, const Command& command, const uint8_t* source,
                    uint8_t* destination);

// Out when there is data to send, else no data phase.
inline Direction out_or_none(uint32_t length) {
  return length != 0 ? Direction::kOut : Direction::kNone;
}

// The command's 1/0 result.
inline int to_result(const Result& result) {
  return result.succeeded() ? 1 : 0;
}

}  // namespace osprey::commands
