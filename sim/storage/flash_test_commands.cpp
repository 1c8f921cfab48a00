// The flash test family: the controller's ECC check of a block per read
// mode, the main FIFO, the MLC VB write, the latch of three SLC VBs per
// chip and LUN from registers and the SLC to TLC copy.

#include <algorithm>

#include "sim/storage/command_handlers.h"
#include "sim/storage/flash_test_model.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

// Bit 0 of the encryption register; show_mark garbles marks only while it is set.
constexpr uint8_t kScramblerOnBit = 0x01;
constexpr size_t kMarkByte = 4;
// The VB list holds three entries per chip and die, so latch_slc_vbs reads 3 x chips x dies
// entries of two register bytes each.
constexpr uint16_t kVbEntriesPerChipLun = 3;

// Every plane block of the VB at `block` on every chip, with its LUN 1
// counterpart when the offset is not 0; false when one is outside a chip.
template <typename Each>
bool each_vb_block(const FlashDriveState& state, uint32_t block, uint32_t lun_offset, Each each) {
  // Both the VB and its LUN offset twin must fit inside the chip. With 1024 blocks, 2 planes and
  // block 1020, offset 2 gives last 1024, which fits; offset 3 gives 1025 and is refused before
  // any callback runs.
  const NandGeometry& g = state.nand.geometry();
  const uint32_t planes = state.flash_test.sorting.planes;
  const uint32_t last = block + lun_offset + planes;
  if (block + planes > g.blocks_per_chip || last > g.blocks_per_chip) {
    return false;
  }
  // Visits every chip select. The page is always 0, so each callback gets a block row.
  for (uint8_t ce = 0; ce < g.ce_count; ++ce) {
    for (uint8_t ch = 0; ch < g.ch_count; ++ch) {
      for (uint32_t p = 0; p < planes; ++p) {
        each(state.nand.encode({ce, ch, block + p, 0}));
        if (lun_offset != 0) {
          each(state.nand.encode({ce, ch, block + lun_offset + p, 0}));
        }
      }
    }
  }
  return true;
}

ScsiReply program_vbs(FlashDriveState& state, uint16_t block, uint16_t lun_offset,
                      ProgramMode mode) {
  // Rows are gathered first, so a refused VB leaves the modes and the busy time untouched.
  std::vector<uint32_t> rows;
  if (!each_vb_block(state, block, lun_offset, [&](uint32_t row) { rows.push_back(row); })) {
    return invalid_field();
  }
  const NandTiming& t = state.nand.timing();
  for (uint32_t row : rows) {
    state.flash_test.modes[row] = mode;
  }
  // Charges one page program per page of every visited block: 2 planes, 1 chip, 64 pages and no
  // offset give 2 x 64 x 1300 = 166400 us.
  state.nand.set_busy_us(state.nand.busy_us() + uint64_t{t.program_us} *
                                                    state.nand.geometry().pages_per_block *
                                                    rows.size());
  return good();
}

ScsiReply ecc_check(FlashDriveState& state, const Command& command) {
  // Byte 2 packs the chip select, CE in the high nibble and CH in the low one; bytes 4 and 5 give
  // the block.
  const NandRow at{static_cast<uint8_t>(command.at(2) >> 4),
                   static_cast<uint8_t>(command.at(2) & 0x0F), command.be16(4), 0};
  const uint8_t read_mode = command.at(3);
  if (!state.nand.valid(at) || read_mode > kEccReadTlc) {
    return invalid_field();
  }
  const uint32_t row = state.nand.encode(at);
  const FlashTestState& test = state.flash_test;
  // An injected read failure wins over every other outcome, a bad block included.
  if (test.ecc_read_fails.contains(row)) {
    return check_condition(kSenseMediumError, kAscUnrecoveredRead);
  }
  const auto mode = test.modes.find(row);
  const bool tlc_block = mode != test.modes.end() && mode->second == ProgramMode::kTlc;
  // A bad block passes this check, so it reports its bad block count instead of being refused.
  if (read_mode == kEccReadTlc && !tlc_block && !state.nand.is_bad(row)) {
    return invalid_field();  // a TLC read of a block that holds no TLC data
  }
  state.nand.add_read_us(state.nand.geometry().pages_per_block);
  // A bad block reports kEccBadBlock. Otherwise the block's own count for the read mode is used,
  // or the sorting default for that mode when it has none.
  uint8_t count = kEccBadBlock;
  if (!state.nand.is_bad(row)) {
    const auto& counts =
        read_mode == kEccReadTlc ? test.tlc_error_counts : state.nand.error_counts();
    const auto found = counts.find(row);
    count = found != counts.end()      ? found->second
            : read_mode == kEccReadTlc ? test.sorting.tlc_ecc
                                       : test.sorting.slc_ecc;
  }
  return send(command, {&count, 1});
}

ScsiReply latch_slc_vbs(FlashDriveState& state) {
  FlashTestState& test = state.flash_test;
  const NandGeometry& g = state.nand.geometry();
  // With one chip and one die this reads 3 entries, six register bytes from kRegVbList on.
  const uint32_t entries = kVbEntriesPerChipLun * g.chip_count() * test.sorting.dies;
  std::vector<uint16_t> vbs;
  for (uint32_t w = 0; w < entries; ++w) {
    const uint16_t block = static_cast<uint16_t>(state.register_at(kRegVbList + 2 * w) << 8 |
                                                 state.register_at(kRegVbList + 2 * w + 1));
    // Each entry must name a whole VB inside the chip, aligned to the plane count and outside the
    // absent ranges. Any bad entry refuses the whole list and keeps the earlier latch.
    const bool inside = block + uint32_t{test.sorting.planes} <= g.blocks_per_chip;
    if (!inside || block % test.sorting.planes != 0 ||
        state.nand.is_absent(state.nand.encode({0, 0, block, 0}))) {
      return invalid_field();
    }
    vbs.push_back(block);
  }
  // Replaces the latch and counts how many lists have been latched.
  test.slc_vbs = std::move(vbs);
  ++test.slc_block_sets;
  return good();
}

}  // namespace

// Folds any page onto page 0 of its block, so the flash test sets and maps are keyed the same way
// as the NAND's per-block state.
uint32_t block_row_of(const NandArray& nand, uint32_t row) {
  NandRow r = nand.decode(row);
  r.page = 0;
  return nand.encode(r);
}

void note_slc_block(FlashDriveState& state, uint32_t row) {
  // Dropping the entry puts the block back in SLC, which is what absence from modes means.
  state.flash_test.modes.erase(block_row_of(state.nand, row));
}

bool mark_takes(const FlashDriveState& state, uint32_t row) {
  return !state.flash_test.unmarkable.contains(block_row_of(state.nand, row));
}

void show_mark(const FlashDriveState& state, uint32_t row, std::span<uint8_t> spare) {
  const bool scrambler_on = state.register_at(kRegEncryption) & kScramblerOnBit;
  // Runs on spare bytes the NAND has already read, in which a mark shows as 0x00. Only zero bytes
  // are replaced, so bytes holding other values stay as read.
  if (!scrambler_on || !state.flash_test.scrambled_marks.contains(block_row_of(state.nand, row))) {
    return;
  }
  // The bound keeps a spare span shorter than six bytes in range.
  for (size_t b = kMarkByte; b < std::min<size_t>(kMarkByte + 2, spare.size()); ++b) {
    if (spare[b] == 0x00) {
      spare[b] = kScrambledMarkByte;
    }
  }
}

ScsiReply handle_flash_test(FlashDriveState& state, const Command& command) {
  FlashTestState& test = state.flash_test;
  // Byte 6 picks the test. Bytes 4 and 5 carry the block, and bytes 7 and 8 the second value (the
  // LUN offset for the VB writes).
  const uint16_t block = command.be16(4);
  const uint16_t value = command.be16(7);
  switch (command.at(6)) {
    case kTestEcc:
      return ecc_check(state, command);
    case kTestSetSlcBlocks:
      return latch_slc_vbs(state);
    case kTestCopySlcToTlc:
      if (test.slc_vbs.empty() ||
          std::find(test.slc_vbs.begin(), test.slc_vbs.end(), block) != test.slc_vbs.end()) {
        return invalid_field();  // no SLC VBs latched, or one of them as the target
      }
      // Each copy is kept in order, as the block and its LUN offset.
      test.tlc_copies.emplace_back(block, value);
      return program_vbs(state, block, value, ProgramMode::kTlc);
    case kTestFillFifo:
      // The FIFO must arrive in one host-to-device transfer of exactly kMainFifoBytes.
      if (!command.writes() || command.data.size() != kMainFifoBytes) {
        return invalid_field();
      }
      test.main_fifo.assign(command.data.begin(), command.data.end());
      return good(command.data.size());
    case kTestMlcBlockWrite:
      if (test.main_fifo.size() != kMainFifoBytes) {
        return invalid_field();  // nothing to write from
      }
      test.mlc_blocks.emplace_back(block, value);
      return program_vbs(state, block, value, ProgramMode::kMlc);
    default:
      return invalid_field();
  }
}

}  // namespace sim::storage
