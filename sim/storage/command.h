#pragma once
// One received command block with its data buffer, and the answers the
// handlers build from it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/scsi_target_model.h"

namespace sim::storage {

struct Command {
  std::span<const uint8_t> cdb;
  ScsiDirection direction = ScsiDirection::kNone;
  std::span<uint8_t> data;

  // Bytes past the end of a short command block read as 0.
  uint8_t at(size_t i) const { return i < cdb.size() ? cdb[i] : 0; }
  uint16_t be16(size_t i) const { return static_cast<uint16_t>(at(i) << 8 | at(i + 1)); }
  uint32_t be32(size_t i) const { return uint32_t{be16(i)} << 16 | be16(i + 2); }

  bool reads() const { return direction == ScsiDirection::kFromDevice; }
  bool writes() const { return direction == ScsiDirection::kToDevice; }
  // True when no data moves, or it moves the way the command needs.
  bool flows(ScsiDirection wanted) const { return data.empty() || direction == wanted; }
  // The bytes the host sends, at most `length`.
  std::span<const uint8_t> payload(size_t length) const {
    return std::span<const uint8_t>(data).first(std::min(length, data.size()));
  }
};

// Fixed-format sense data of 18 bytes.
std::vector<uint8_t> fixed_sense(uint8_t key, uint8_t asc, uint8_t ascq = 0);

ScsiReply good(size_t transferred = 0);
ScsiReply check_condition(uint8_t key, uint8_t asc, uint8_t ascq = 0);
ScsiReply invalid_opcode();
ScsiReply invalid_field();
// Copies `bytes` (at most the host's buffer) into the data buffer.
ScsiReply send(const Command& command, std::span<const uint8_t> bytes);

}  // namespace sim::storage
