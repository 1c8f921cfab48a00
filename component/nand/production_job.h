#pragma once
// What the NAND production steps after the scan share: the drive, the
// caller's map, table and flash record, the geometry the record describes,
// the retry convention and the test data generator.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "component/commands/cvcomm_cmd_control.h"
#include "osprey.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

namespace osprey::nand {

// Info flags (byte 22) and result flags (byte 35).
inline constexpr uint8_t kFlagDump = 0x02;
inline constexpr uint8_t kFlagMarkBad = 0x04;
inline constexpr uint32_t kResultNotFound = 0x02;
inline constexpr uint32_t kResultBadBlockMode = 0x04;

// Production mode (info offset 27) in which the search sorts the flash.
inline constexpr uint32_t kSortingMode = 8;

inline constexpr int kCommandTries = 10;
inline constexpr uint32_t kRetryPauseMs = 20;
inline constexpr uint32_t kMaxTransferBytes = 0x10000;

struct ProductionJob {
  commands::CVCommCMDControl& vendor;
  platform::scsi::Handle handle;
  uint8_t index = 0;  // disk index, for traces
  UFDBlockMap* map = nullptr;
  UFDBlockTable* table = nullptr;
  UFDFlashInfo* info = nullptr;
  uint16_t pages_per_block = 0;
  // The table holds the blocks the search finds: at least 2 x the pair
  // count (info byte 5) entries, at least 2 when that is 0.
  // Folder of record and dump files; empty: none are written.
  std::string dump_folder;
};

// Bytes of the flash record that have no field of their own (the ECC
// limits share bytes 31 and 32 with the erase count).
uint8_t info_byte(const UFDFlashInfo& info, size_t offset);
inline constexpr size_t kMlcEccLimitByte = 31;
inline constexpr size_t kTlcEccLimitByte = 32;

// Pages a mark covers: the actual pages, a third of them for TLC flash.
uint16_t mark_pages(const UFDFlashInfo& info);
uint32_t row_address(uint8_t ce, uint8_t ch, uint32_t block, uint16_t pages_per_block);

// One chip's block ranges.
struct ChipLayout {
  uint32_t lun0_end = 0;
  uint32_t lun1_start = 0;  // also the LUN offset the controller is given; 0: one LUN
  uint32_t span = 0;
  uint32_t gap_start = 0, gap_end = 0;  // empty when equal
  bool two_luns = false;
  bool in_gap(uint32_t block) const { return block >= gap_start && block < gap_end; }
};
ChipLayout chip_layout(const UFDFlashInfo& info);

// Why the job's map, table and record cannot be worked on safely, or empty.
std::string production_job_error(const ProductionJob& job);
// The same for sorting, which also needs a sound geometry and one or two
// channels.
std::string sorting_job_error(const ProductionJob& job);
// Pages per transfer chunk for the flash (8, or 4 for 16 KiB pages), or
// nothing with a trace when a chunk cannot be sent or tests nothing.
std::optional<uint32_t> chunk_pages(const UFDFlashInfo& info);

// Tries `attempt` up to ten times, tracing `fail_text` and pausing 20 ms
// after each failure.
template <typename Try>
bool with_retries(const char* fail_text, Try attempt) {
  for (int i = 0; i < kCommandTries; ++i) {
    if (attempt())
      return true;
    platform::trace::debug(fail_text);
    platform::clock::sleep_ms(kRetryPauseMs);
  }
  return false;
}

// Pseudo-random test data from generators of the component's own (one a
// thread), so the host's sequence is not disturbed.
std::vector<uint8_t> random_bytes(size_t count);

bool erase_block(const ProductionJob& job, uint32_t row, const char* fail_text);

}  // namespace osprey::nand
