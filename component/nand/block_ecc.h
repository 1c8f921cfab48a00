#pragma once
// The controller's ECC check of one block, with the erase, the random
// write and the bad block mark around it.

#include <cstdint>

#include "component/nand/production_job.h"

namespace osprey::nand {

// Check modes: the limit of MLC/SLC reads (info byte 31) or of TLC reads (32).
inline constexpr uint8_t kCheckMlc = 0, kCheckTlc = 1;
// Out values besides the ECC count.
inline constexpr uint8_t kEccReadFailed = 0xFF;
inline constexpr uint8_t kMarkFailed = 0xCC;

// 1 when the block is within the limit; `out` gets the check's byte.
int CheckBlockECC(const ProductionJob& job, uint8_t ce, uint8_t ch, uint8_t mode, uint16_t block,
                  uint8_t* out);
// In MLC mode the block is first erased and written with random data.
int TestBlockECC(const ProductionJob& job, uint8_t ce, uint8_t ch, uint8_t mode, uint16_t block,
                 uint8_t* out);

// Sends one bad block mark for the row; 1 when the command went through.
int send_mark(const ProductionJob& job, uint32_t row);

// Marks the block bad on the flash and proves the mark, up to ten
// attempts; false when none took.
bool mark_block_bad(const ProductionJob& job, uint32_t row, uint16_t block, bool test_texts);

}  // namespace osprey::nand
