#include "component/commands/failed_request.h"

namespace osprey::commands {
namespace {

// Per thread: each drive's run works on a thread of its own.
thread_local std::optional<FailedRequest> unmended;

bool same_block(const CommandBlock& a, const CommandBlock& b) {
  return a.length == b.length && a.bytes == b.bytes;
}

}  // namespace

void note_request(const CommandBlock& block, const platform::scsi::Result& result) {
  if (!result.succeeded())
    unmended = FailedRequest{block, result};
  else if (unmended && same_block(unmended->block, block))
    unmended.reset();
}

void clear_failed_request() {
  unmended.reset();
}

const std::optional<FailedRequest>& failed_request() {
  return unmended;
}

}  // namespace osprey::commands
