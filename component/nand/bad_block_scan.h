#pragma once
// The bad block scan of one LUN: the controller reports a status byte per
// block for 512 blocks at a time, read with the data scrambler off and on;
// the verdicts go into the LUN's block map, optionally with erases, a record
// file and the bad block list stored on the flash (BB_INFO pages).

#include <cstdint>
#include <string>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/commands/outcome.h"
#include "osprey.h"

namespace osprey::nand {

// Config bits of the scan.
inline constexpr uint8_t kEraseSystemBlocks = 0x01;
inline constexpr uint8_t kEraseGoodBlocks = 0x04;
inline constexpr uint8_t kEraseScramblerMismatch = 0x08;
inline constexpr uint8_t kFirstChipOnly = 0x10;
inline constexpr uint8_t kCollectBadBlocks = 0x20;
inline constexpr uint8_t kScanOnly = 0x40;
inline constexpr uint8_t kWriteRecordFile = 0x80;

inline constexpr uint32_t kBlocksPerGroup = 512;
inline constexpr char kRecordFileName[] = "BadBlockRec.txt";

struct ScanRequest {
  uint8_t index = 0;  // disk index, for traces
  UFDBlockMap* map = nullptr;
  uint16_t pages_per_block = 0;
  uint16_t scan_word = 0;
  uint8_t config = 0;
  // Folder of the record file when config asks for one; empty: none.
  std::string record_folder;
};

// Why a map and geometry cannot be scanned, or empty when they can: the
// scan touches nothing outside the map's bitmaps and no other chip's rows.
std::string scan_geometry_error(const UFDBlockMap* map, uint16_t pages_per_block);

// Success when the whole scan was done and every requested record was
// stored; else the request that failed and the chip it was for.
commands::Outcome scan_flash_block(commands::CVCommCMDControl& vendor,
                                   platform::scsi::Handle handle, const ScanRequest& request);

}  // namespace osprey::nand
