#pragma once
// The stress test that proves a block before it holds system data: erase,
// write the whole block with random bytes, read back and compare, erase.

#include <cstdint>

#include "component/commands/cvcomm_cmd_control.h"
#include "osprey.h"

namespace osprey::nand {

struct StressTestTarget {
  uint8_t ce = 0;
  uint8_t ch = 0;
  uint32_t byte_index = 0;
  uint8_t bit_index = 0;
};

// 1 when the block passed and is left erased. With result flag bit 2 of
// `info` set, the block is one marked bad and only its first page is tested.
int BlockStressTest(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
                    uint8_t index, uint16_t pages_per_block, const StressTestTarget& target,
                    const UFDFlashInfo& info);

}  // namespace osprey::nand
