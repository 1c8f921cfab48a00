/*
 * Asks a SCSI target model for READ CAPACITY(10) with a 5-second timeout and turns the reply into
 * a byte count, or 0 on any failure.
 */
#include "tools/simrun/scsi_capacity.h"

#include <array>

namespace simrun {

uint64_t capacity_bytes(sim::ScsiTargetModel& target) {
  constexpr uint8_t kReadCapacity10 = 0x25;
  std::array<uint8_t, 10> cdb{kReadCapacity10};
  std::array<uint8_t, 8> data{};
  sim::ScsiReply reply = target.execute(cdb, sim::ScsiDirection::kFromDevice, data, 5);
  if (reply.host != sim::ScsiHostResult::kOk || reply.status != sim::kScsiGood) {
    return 0;
  }
  // The reply holds the last block address and the block length, both big-endian: last block
  // 0x0003FFFF with 512-byte blocks gives 0x40000 × 512 = 134217728 bytes.
  uint64_t last_block = uint64_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3];
  uint64_t block_size = uint64_t{data[4]} << 24 | data[5] << 16 | data[6] << 8 | data[7];
  return (last_block + 1) * block_size;
}

}  // namespace simrun
