#pragma once
// What the controller's flash test commands work on: the bit error counts
// its ECC check reports per read mode, how each block was last programmed
// (SLC by the host, MLC by the VB write from the main FIFO, TLC by the copy
// of the latched SLC VBs), the VB list latched from registers 0x6900 on,
// and marks that misbehave.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace sim::storage {

// Absent from FlashTestState::modes: erased or programmed by the host (SLC).
enum class ProgramMode : uint8_t { kSlc, kMlc, kTlc };

inline constexpr uint16_t kRegVbList = 0x6900;  // 16-bit entries, high byte first
inline constexpr uint8_t kEccReadSlc = 0, kEccReadTlc = 1;
inline constexpr uint8_t kScrambledMarkByte = 0x12;

struct SortingSettings {
  uint8_t planes = 2;   // blocks of one VB
  uint8_t dies = 1;     // LUNs per chip, for the length of the VB list
  uint8_t slc_ecc = 0;  // reported for a block without its own count
  uint8_t tlc_ecc = 0;
};

struct FlashTestState {
  std::vector<uint8_t> main_fifo;
  std::vector<std::pair<uint16_t, uint16_t>> mlc_blocks;  // block, LUN offset
  std::vector<std::pair<uint16_t, uint16_t>> tlc_copies;  // block, LUN offset
  uint32_t slc_block_sets = 0;
  uint8_t tlc_test_mode = 0;

  SortingSettings sorting;
  // Block row -> bit errors of a TLC read (SLC/MLC reads use the NAND's).
  std::map<uint32_t, uint8_t> tlc_error_counts;
  // Block rows whose run-time mark never takes.
  std::set<uint32_t> unmarkable;
  // Block rows whose mark reads 0x12 in spare bytes 4 and 5 while the
  // scrambler is on (0x00 while it is off).
  std::set<uint32_t> scrambled_marks;
  // Block rows whose ECC check fails (CHECK CONDITION) in every read mode.
  std::set<uint32_t> ecc_read_fails;
  std::map<uint32_t, ProgramMode> modes;  // by block row
  std::vector<uint16_t> slc_vbs;          // latched by the last SetThreeSLCVB
};

}  // namespace sim::storage
