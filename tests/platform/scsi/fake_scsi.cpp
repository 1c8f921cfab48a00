/*
 * Test doubles for SCSI. RecordingTarget logs each command and answers from a queue of prepared
 * replies. RecordingBackend logs requests before passing them to an inner backend, and
 * SimulatedDrive attaches the target as /dev/sg0 and holds an open handle for its lifetime.
 */
#include "tests/platform/scsi/fake_scsi.h"

#include <algorithm>

namespace test {

// With no queued reply, the default reply is used. A successful read fills the buffer with
// pattern_byte values before answer may overwrite them, and transferred is always the full buffer
// size.
sim::ScsiReply RecordingTarget::execute(std::span<const uint8_t> cdb, sim::ScsiDirection direction,
                                        std::span<uint8_t> data, uint32_t timeout_seconds) {
  SentCommand command{{cdb.begin(), cdb.end()}, direction, {}, timeout_seconds};
  if (direction == sim::ScsiDirection::kToDevice)
    command.data.assign(data.begin(), data.end());
  sent.push_back(command);
  if (on_command)
    on_command(command, data);

  sim::ScsiReply reply;
  if (!replies.empty()) {
    reply = replies.front();
    replies.pop_front();
  }
  if (direction == sim::ScsiDirection::kFromDevice && reply.host == sim::ScsiHostResult::kOk &&
      reply.status == sim::kScsiGood) {
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = pattern_byte(i);
    if (answer)
      answer(sent.back(), data);
  }
  reply.transferred = data.size();
  return reply;
}

platform::scsi::Result RecordingBackend::execute(platform::scsi::Handle handle,
                                                 const platform::scsi::Request& request) {
  // Keeps the request's data length but drops the data itself from the logged copy.
  RecordedRequest recorded{request, request.data.size()};
  recorded.request.data = {};
  requests.push_back(recorded);
  return inner_->execute(handle, request);
}

SimulatedDrive::SimulatedDrive() {
  simulated->attach("/dev/sg0", target);
  handle_ = platform::scsi::open_device("/dev/sg0");
}

SimulatedDrive::~SimulatedDrive() {
  platform::scsi::close_device(handle_);
}

sim::ScsiReply reply_with(sim::ScsiHostResult host, uint8_t status) {
  sim::ScsiReply reply;
  reply.host = host;
  reply.status = status;
  // Sense bytes are attached for a check condition or for any host result other than kOk.
  if (status == sim::kScsiCheckCondition || host != sim::ScsiHostResult::kOk)
    reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
  return reply;
}

}  // namespace test
