#pragma once
// A destructive test of one block: erase, write random data with the spare
// tag "RWTest", read back and count bit errors per 1024 bytes. In bad-block
// mode (result flag bit 2) one chunk of a block marked bad is tried.

#include <cstdint>

#include "component/nand/production_job.h"

namespace osprey::nand {

// 1 when the block passed; a passing block is left erased.
int BlockStressTest(const ProductionJob& job, uint8_t ce, uint8_t ch, uint32_t byte_index,
                    uint8_t bit_index);

}  // namespace osprey::nand
