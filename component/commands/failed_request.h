#pragma once
// The last request on this thread that failed and that no identical later
// request mended (a retry that went through clears it). A step that fails
// names it as its cause; steps clear it when they start, so an earlier
// method's failure is never blamed.

#include <optional>

#include "component/commands/command_block.h"
#include "platform/scsi/scsi.h"

namespace osprey::commands {

struct FailedRequest {
  CommandBlock block;
  platform::scsi::Result result;
};

// Called by the pass-through for every request, sent or refused.
void note_request(const CommandBlock& block, const platform::scsi::Result& result);
void clear_failed_request();
const std::optional<FailedRequest>& failed_request();

}  // namespace osprey::commands
