// The walk of the block map: table block groups proven on the flash, VB
// blocks gathered chip by chip, and the TAT entries they give.

#include "component/nand/flash_parts.h"
#include "component/nand/system_table_texts.h"
#include "component/nand/table_build.h"
#include "platform/trace/trace.h"
#include "platform/ui/message_box.h"

namespace osprey::nand {
namespace {

// Each search ends at the sixth failed prove: the counter is raised before the compare. In
// FindTablePair1P it is also not reset on a chip change, so failures on all chips add up.
constexpr int kMaxFailedTests = 5;

}  // namespace

// Passes the chip's row bits to the device as two separate values, the top four bits and the four
// below them, along with the block; for example, row bits 0x32000000 give 3 and 2.
bool TableBuild::prove(uint8_t chip, uint32_t block) {
  const uint32_t bits = cursors_.row_bits(chip);
  return device_.prove(static_cast<uint8_t>(bits >> 28), static_cast<uint8_t>(bits >> 24 & 0x0F),
                       block);
}

// The chip to go on with once `chip` has no candidates left; kNoChip to give up.
uint8_t TableBuild::change_chip(uint8_t chip, const char* trace) {
  // For parts with an even partner, an odd choice is moved down to its even chip, so 3 becomes 2.
  // That can make it equal to `chip` again, which then returns kNoChip instead of looping on an
  // exhausted chip.
  uint8_t next = cursors_.choose_next_chip(info_.tableChips);
  if (even_partner(type()) && next != table::kNoChip && next % 2 == 1) {
    platform::trace::debug(texts::kPatchBadColumn);
    --next;
  }
  platform::trace::debugf(trace, next);
  if (next == table::kNoChip || next == chip || next >= info_.tableChips)
    return table::kNoChip;
  return next;
}

// Pairs come from one chip's free blocks in cursor order. The proven-block count restarts on a
// chip change, but found[] is simply overwritten from slot 0, so a pair is always two blocks of
// the returned chip.
TableGroup TableBuild::FindTablePair1P(uint8_t chip) {
  uint16_t found[2] = {table::kNoBlock, table::kNoBlock};
  int passed = 0;
  int failed = 0;
  while (chip < chips()) {
    const std::optional<uint32_t> block = cursors_.next_free(chip);
    if (!block) {
      cursors_.finish(chip);
      chip = change_chip(chip, texts::kNextChip);
      passed = 0;  // both blocks of a pair lie on one chip
      continue;
    }
    // Taken before it is proven, so a block that fails is never offered again, here or to the list
    // and VB gathering.
    cursors_.take(chip, *block);
    cursors_.move_past(chip, *block);
    if (prove(chip, *block)) {
      found[passed++] = static_cast<uint16_t>(*block);
      if (passed == 2)
        return {chip, found[0], found[1]};
    } else if (++failed > kMaxFailedTests) {
      break;
    }
  }
  // Reached when no chip is left or too many proves failed; callers detect it by its chip being
  // kNoChip.
  return {};
}

// All `size` blocks of the aligned group are taken, and the cursor is moved past the last one,
// before any prove, so a failed group is not retried. The group fails at its first failed prove.
TableGroup TableBuild::FindTableGroup(uint8_t chip, uint32_t size) {
  // Blocks of a group in the order they are proven; parts whose blocks work
  // through an even partner prove the even blocks only.
  static constexpr uint32_t kPairOrder[] = {0, 1};
  // With the even-partner skip below, a quad proves only blocks 0 and 2.
  static constexpr uint32_t kQuadOrder[] = {0, 2, 1, 3};
  const std::span<const uint32_t> order =
      size == 4 ? std::span<const uint32_t>(kQuadOrder) : std::span<const uint32_t>(kPairOrder);
  int failed = 0;
  while (chip < chips()) {
    const std::optional<uint32_t> first = cursors_.next_free_group(chip, size);
    if (!first) {
      cursors_.finish(chip);
      chip = change_chip(chip, size == 4 ? texts::kQuadChip : texts::kNextChip);
      continue;
    }
    for (uint32_t k = 0; k < size; ++k)
      cursors_.take(chip, *first + k);
    cursors_.move_past(chip, *first + size - 1);
    bool passed = true;
    for (uint32_t k : order) {
      if (even_partner(type()) && k % 2 == 1)
        continue;
      if (!(passed = prove(chip, *first + k)))
        break;
    }
    if (passed)
      return {chip, static_cast<uint16_t>(*first), static_cast<uint16_t>(*first + 1)};
    if (++failed > kMaxFailedTests)
      break;
  }
  return {};
}

// For even-partner parts bit 0 is cleared, so a choice of 5 starts the search at chip 4.
uint8_t TableBuild::ChooseTableChip() {
  uint8_t chip = cursors_.choose_next_chip(info_.tableChips);
  if (even_partner(type()) && chip != table::kNoChip)
    chip &= 0xFE;
  return chip;
}

// Writes each chip's two blocks at position + 2 * chip + k. With 2 chips and position 8, chip 0
// fills 8 and 9 and chip 1 fills 10 and 11. A chip out of blocks leaves its slots as they were and
// is finished. Returns the number of blocks written, or 0 when the group does not fit.
uint32_t TableBuild::CollectVBBlocks1P(std::span<uint16_t> list, size_t position) {
  const size_t group = 2u * chips();
  if (position + group > list.size())
    return 0;
  uint32_t stored = 0;
  for (uint8_t chip = 0; chip < chips(); ++chip) {
    for (size_t k = 0; k < 2; ++k) {
      const std::optional<uint32_t> block = cursors_.next_free(chip);
      if (!block) {
        cursors_.finish(chip);
        break;
      }
      list[position + 2 * chip + k] = static_cast<uint16_t>(*block);
      cursors_.move_past(chip, *block);
      ++stored;
    }
  }
  return stored;
}

// One slot per chip, at position + chip, holding the first block of a plane-sized group. A chip
// with no group keeps its old slot value and the others still fill theirs.
uint32_t TableBuild::CollectVBGroups(std::span<uint16_t> list, size_t position) {
  if (position + chips() > list.size())
    return 0;
  uint32_t stored = 0;
  for (uint8_t chip = 0; chip < chips(); ++chip) {
    const std::optional<uint32_t> first = cursors_.next_free_group(chip, planes());
    if (!first) {
      cursors_.finish(chip);
      continue;
    }
    list[position + chip] = static_cast<uint16_t>(*first);
    cursors_.move_past(chip, *first + planes() - 1);
    ++stored;
  }
  return stored;
}

// A chip without a group fails the whole call; slots already written for earlier chips stay in the
// list.
bool TableBuild::SearchGoodBlock(std::span<uint16_t> list, size_t position, uint32_t size) {
  if (position + chips() > list.size())
    return false;
  for (uint8_t chip = 0; chip < chips(); ++chip) {
    const std::optional<uint32_t> first = cursors_.next_free_group(chip, size);
    if (!first) {
      platform::trace::debugf(size == 4 ? texts::kNoGoodQuad : texts::kNoGoodBlock, chip);
      return false;
    }
    list[position + chip] = static_cast<uint16_t>(*first);
    cursors_.move_past(chip, *first + size - 1);
  }
  return true;
}

// The pair fills entries tat_index and tat_index + 1. With a table of 6 entries, index 4 is
// accepted, but index 5, or index 4 in a table of 5, is refused.
int TableBuild::BuildTAT_1P(size_t tat_index) {
  platform::trace::debugf(texts::kBuildTatOnePlane, static_cast<int>(tat_index));
  // The pair takes this entry and the next: an odd index would overrun the table.
  if (tat_index % 2 == 1 || tat_index + 1 >= tat_.size()) {
    platform::ui::message_box(texts::kTatCounterError);
    return 0;
  }
  const uint8_t chip = ChooseTableChip();
  if (chip == table::kNoChip)
    return 0;
  const TableGroup pair = FindTablePair1P(chip);
  if (pair.chip == table::kNoChip)
    return 0;
  // The pair that was proven and taken, for every flash type: a block counted
  // back from the cursor may be one the lists or the VBs hold.
  const uint8_t select = cursors_.chip_select(pair.chip);
  tat_[tat_index] = {select, table::kFirstOfPair, pair.first};
  tat_[tat_index + 1] = {select, table::kSecondOfPair, pair.second};
  return 1;
}

// Only the group's first block goes into the single entry.
int TableBuild::BuildTAT(size_t tat_index) {
  platform::trace::debugf(texts::kBuildTat, static_cast<int>(tat_index));
  if (tat_index >= tat_.size())
    return 0;
  const uint8_t chip = ChooseTableChip();
  if (chip == table::kNoChip)
    return 0;
  const TableGroup group = FindTableGroup(chip, table_group_size());
  if (group.chip == table::kNoChip)
    return 0;
  tat_[tat_index] = {cursors_.chip_select(group.chip), table::kFirstOfPair, group.first};
  return 1;
}

// Appends whole groups while one fits. With 20 slots, a count of 8 and a group of 4, groups go to
// 8, 12 and 16 and the count ends at 20. The count grows by a full group even when chips ran dry,
// so unfilled slots keep their old values.
void TableBuild::FillFreeBlockList1P() {
  const size_t group = 2u * chips();
  while (wct_list_count_ + group <= wct_list_.size()) {
    CollectVBBlocks1P(wct_list_, wct_list_count_);
    wct_list_count_ += group;
  }
}

// Same filling as FillFreeBlockList1P, with one slot per chip for each group.
void TableBuild::FillFreeBlockList() {
  while (wct_list_count_ + chips() <= wct_list_.size()) {
    CollectVBGroups(wct_list_, wct_list_count_);
    wct_list_count_ += chips();
  }
}

}  // namespace osprey::nand
