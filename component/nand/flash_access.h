#pragma once
// Small pieces of NAND access shared by the stress test, the table writers
// and the table decoder.

#include <algorithm>
#include <cstdint>
#include <span>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/commands/method_modes.h"
#include "component/nand/bit_errors.h"
#include "component/nand/production_job.h"
#include "component/nand/system_table_format.h"
#include "osprey.h"

namespace osprey::nand {

// The six spare bytes as a page write carries them: four from the lowest,
// then two.
inline uint32_t spare_low(const table::SpareTag& tag) {
  return uint32_t{tag[0]} | uint32_t{tag[1]} << 8 | uint32_t{tag[2]} << 16 | uint32_t{tag[3]} << 24;
}
inline uint16_t spare_high(const table::SpareTag& tag) {
  return static_cast<uint16_t>(tag[4] | tag[5] << 8);
}

inline bool erase_block(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
                        uint32_t row) {
  uint8_t status = 0;
  return vendor.BlockOperation(handle, commands::mode::kBlockErase, 0, 0, row, 1, &status) == 1;
}

// Marks the block bad for the pages the flash type writes (a third on TLC).
inline int mark_block_bad(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
                          uint32_t row, const UFDFlashInfo& info) {
  const uint16_t pages = mark_pages(info);
  return vendor.BlockMarkWrite(handle, commands::mode::kMarkBad, 0, 0, row, 0, info.sectorsPerPage,
                               static_cast<uint8_t>(pages), static_cast<uint8_t>(pages >> 8),
                               nullptr);
}

}  // namespace osprey::nand
