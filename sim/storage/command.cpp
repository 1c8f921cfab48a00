/*
 * Builds the replies that handlers return: a GOOD reply with a transfer count, or CHECK CONDITION
 * with 18 bytes of fixed-format sense. send copies a device answer into the host buffer.
 */
#include "sim/storage/command.h"

#include <algorithm>

#include "sim/storage/storage_commands.h"

namespace sim::storage {

std::vector<uint8_t> fixed_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> sense(18, 0);
  sense[0] = 0x70;  // current error, fixed format
  sense[2] = key;
  sense[7] = 10;  // additional length
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

ScsiReply good(size_t transferred) {
  ScsiReply reply;
  reply.transferred = transferred;
  return reply;
}

ScsiReply check_condition(uint8_t key, uint8_t asc, uint8_t ascq) {
  ScsiReply reply;
  reply.status = kScsiCheckCondition;
  reply.sense = fixed_sense(key, asc, ascq);
  return reply;
}

ScsiReply invalid_opcode() {
  return check_condition(kSenseIllegalRequest, kAscInvalidOpcode);
}

ScsiReply invalid_field() {
  return check_condition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
}

ScsiReply send(const Command& command, std::span<const uint8_t> bytes) {
  // flows also accepts an empty buffer; in that case n is 0 and the reply is GOOD with nothing
  // moved.
  if (!command.flows(ScsiDirection::kFromDevice)) {
    return invalid_field();
  }
  // The reply is cut to the host buffer. A 36-byte answer into an 8-byte buffer copies and reports
  // 8. A shorter answer leaves the rest of the buffer as it was.
  const size_t n = std::min(bytes.size(), command.data.size());
  std::copy_n(bytes.begin(), n, command.data.begin());
  return good(n);
}

}  // namespace sim::storage
