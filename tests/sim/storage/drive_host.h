/*
 * Builds command blocks for the drive and sends them. Vendor blocks are 16 bytes: opcode
 * kOpVendor, family in byte 1, mode in byte 6, a big-endian address in bytes 2..5 and a length in
 * bytes 7..8. Callers may then patch single bytes. read, write and no_data choose the data
 * direction and always pass a 3-second timeout. The recorder test checks that timeout. sense_key
 * and sense_asc decode the fixed-format sense returned with a check condition.
 */
#pragma once
// A minimal host for tests: builds command blocks and sends them to a drive.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/storage/flash_drive.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage::testing {

using Bytes = std::vector<uint8_t>;

// Fields are applied in list order, so a later entry for the same index wins. An entry at index 0
// replaces the vendor opcode.
inline Bytes cdb16(std::initializer_list<std::pair<size_t, uint8_t>> fields) {
  Bytes cdb(16, 0);
  cdb[0] = kOpVendor;
  for (const auto& [at, value] : fields) {
    cdb[at] = value;
  }
  return cdb;
}

// Most significant byte first: 0x12345678 at 2 becomes bytes 12 34 56 78 in positions 2..5.
inline void put_be32(Bytes& cdb, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    cdb[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
}

inline void put_be16(Bytes& cdb, size_t at, uint16_t value) {
  cdb[at] = static_cast<uint8_t>(value >> 8);
  cdb[at + 1] = static_cast<uint8_t>(value);
}

// READ(10) or WRITE(10), by `op`, of `blocks` blocks from `lba`.
inline Bytes rw10(uint8_t op, uint32_t lba, uint16_t blocks) {
  Bytes cdb(10, 0);
  cdb[0] = op;
  put_be32(cdb, 2, lba);
  put_be16(cdb, 7, blocks);
  return cdb;
}

// A vendor block with family, mode byte 6, address in 2..5 and length in 7..8.
inline Bytes vendor(uint8_t family, uint8_t mode, uint32_t address, uint16_t length) {
  Bytes cdb = cdb16({{1, family}, {6, mode}});
  put_be32(cdb, 2, address);
  put_be16(cdb, 7, length);
  return cdb;
}

inline ScsiReply read(FlashDrive& drive, const Bytes& cdb, Bytes& out) {
  return drive.execute(cdb, ScsiDirection::kFromDevice, out, 3);
}

// The caller's const bytes are passed through a local copy.
inline ScsiReply write(FlashDrive& drive, const Bytes& cdb, const Bytes& in) {
  Bytes copy = in;
  return drive.execute(cdb, ScsiDirection::kToDevice, copy, 3);
}

inline ScsiReply no_data(FlashDrive& drive, const Bytes& cdb) {
  return drive.execute(cdb, ScsiDirection::kNone, {}, 3);
}

// Consecutive bytes step by 7, and every 256 bytes the run shifts by one more. Byte 256 is seed +
// 1, since 7 × 256 wraps to 0. This keeps pages from repeating every 256 bytes.
inline Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  }
  return bytes;
}

// Fixed-format sense: the key is the low nibble of byte 2 and the additional sense code is byte
// 12. at() throws if the sense is shorter.
inline uint8_t sense_key(const ScsiReply& reply) {
  return reply.sense.at(2) & 0x0F;
}
inline uint8_t sense_asc(const ScsiReply& reply) {
  return reply.sense.at(12);
}

}  // namespace sim::storage::testing
