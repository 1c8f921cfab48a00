/*
 * Counts every command block it is given, and copies each one with its reply's host result and
 * status only once start has been called.
 */
#include "sim/storage/command_recorder.h"

#include <cstdio>
#include <cstdlib>

namespace sim::storage {

void CommandRecorder::add(std::span<const uint8_t> cdb, ScsiDirection direction, size_t length,
                          uint32_t timeout_seconds, const ScsiReply& reply) {
  // The count goes up even while recording is off, so received() works without recording.
  ++received_;
  if (on_)
    kept_.push_back({std::vector<uint8_t>(cdb.begin(), cdb.end()), direction, length,
                     timeout_seconds, reply.host, reply.status});
}

const std::vector<RecordedCommand>& CommandRecorder::commands() const {
  // Before start, kept_ is always empty, so returning it would let every check on it pass.
  if (!on_) {
    std::fputs("simulated drive: its commands were asked for, but recording was never started\n",
               stderr);
    std::abort();
  }
  return kept_;
}

}  // namespace sim::storage
