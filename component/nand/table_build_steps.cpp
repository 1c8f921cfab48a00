// The steps of a build, shared by the one-plane builder (two blocks of each
// chip in a VB, table blocks found as pairs of single blocks) and the
// plane-group builder (one aligned pair or quad of each chip).

#include "component/nand/flash_parts.h"
#include "component/nand/system_table_texts.h"
#include "component/nand/table_build.h"
#include "platform/trace/trace.h"

namespace osprey::nand {

// Only special TLC types reserve every TAT entry before the page loop. For 2 internal chips of
// 1000 basic plus 24 extended blocks there are 2048 blocks. With 6 lists the used count is 22,
// leaving 2026 spare, and on 4 chips 8104 >> 11 = 3, plus 1, gives 4 pages.
bool TableBuild::predict_lft_pages(bool one_plane) {
  if (!special_tlc(type()))
    return true;
  const uint32_t blocks =
      uint32_t{info_.internalChips} * (info_.basicBlocks + info_.extendedBlocks);
  const uint32_t used = lists() * 2 + 10;
  const uint32_t spare = blocks > used ? blocks - used : 0;
  const size_t pages = ((spare * chips()) >> (doubled_ ? 12 : 11)) + 1;
  platform::trace::debugf(texts::kChipBlocks, blocks);
  platform::trace::debugf(texts::kChipUsed, used);
  platform::trace::debugf(texts::kPredict, static_cast<int>(pages));
  const size_t per_page = one_plane ? 2 : 1;
  // One-plane LFT pages take two TAT entries each.
  if (pages * per_page > tat_.size()) {
    platform::trace::debug(texts::kTatFull);
    return false;
  }
  for (size_t i = 0; i < pages; ++i) {
    if ((one_plane ? BuildTAT_1P(2 * i) : BuildTAT(i)) != 1)
      return false;
  }
  predicted_entries_ = pages * per_page;
  predicted_ = true;
  return true;
}

// The TAT entries of the next LFT page, and a new TAT page when one is full.
bool TableBuild::allocate_lft_page(size_t tat_index, bool one_plane) {
  if (predicted_ ? tat_index >= predicted_entries_ : tat_index >= tat_.size()) {
    platform::trace::debug(predicted_ ? texts::kPredictError : texts::kTatFull);
    return false;
  }
  // Every 512 entries a new TAT page starts, and its block pair is placed in the next TAT_A slots.
  if (tat_index > 0 && tat_index % table::kTatEntriesPerPage == 0) {
    const uint8_t chip = ChooseTableChip();
    const TableGroup group = chip == table::kNoChip ? TableGroup{}
                             : one_plane            ? FindTablePair1P(chip)
                                                    : FindTableGroup(chip, table_group_size());
    if (group.chip == table::kNoChip)
      return false;
    set_tat_a_pair(2 * tat_pages_++, group);
  }
  // A prediction has already built the entries.
  if (predicted_)
    return true;
  return (one_plane ? BuildTAT_1P(tat_index) : BuildTAT(tat_index)) == 1;
}

// Fills the LFT with VBs; those above the limit go to the free lists.
// Returns true when the walk is over.
bool TableBuild::fill_lft_page(bool one_plane) {
  const size_t group = one_plane ? 2u * chips() : chips();
  std::fill(lft_.begin(), lft_.end(), table::kNoBlock);
  bool stop = false;
  size_t position = 0;
  // position keeps advancing one group past the stopping group, so page_entries_ counts that group
  // as well. For example, 4 chips stopping at position 8 give 12.
  for (; position + group <= lft_.size() && !stop; position += group) {
    const uint32_t found =
        one_plane ? CollectVBBlocks1P(lft_, position) : CollectVBGroups(lft_, position);
    if (found != 0) {
      ++vb_count_;
      // Once past the limit, groups leave the LFT. A false return means the free lists are full,
      // and the walk stops.
      if (vb_limit_ != 0 && vb_count_ > vb_limit_)
        stop = !move_to_free_lists(std::span(lft_).subspan(position, group));
      else
        ++lft_vbs_;
    }
    stop = cursors_stop() || stop;
    // Kept also when the build fails for too few VBs: page 0 is on the flash.
    if (stop)
      system_.lastLftEntries = static_cast<WORD>(position + group);
  }
  page_entries_ = static_cast<uint16_t>(position);
  return stop;
}

bool TableBuild::page_loop(bool one_plane) {
  const size_t step = one_plane ? 2 : 1;
  size_t tat_index = 0;
  bool over = false;
  for (bool stop = false; !stop;) {
    // Once over the limit, no TAT entries are allocated and no LFT pages are written. The fill
    // keeps running only to move groups into the free lists until the walk ends.
    over = over || (vb_limit_ != 0 && vb_count_ > vb_limit_);
    if (!over && !allocate_lft_page(tat_index, one_plane))
      return false;
    stop = fill_lft_page(one_plane);
    if (over)
      continue;
    // The first LFT blocks are erased once, just before page 0 is written.
    if (tat_index == 0)
      EraseFirstLFTBlocks(one_plane);
    if (WriteLFT_INFO(tat_index, one_plane) != 1)
      return false;
    ++system_.lftPages;
    last_page_entries_ = page_entries_;
    // A one-plane page takes two TAT entries, so the index advances by 2.
    tat_index += step;
  }
  return true;
}

bool TableBuild::write_tables(bool one_plane) {
  // The TAT pages go first, and WCT goes last because its TAT_A entries include the ExtWCT entries
  // settled just before it.
  for (size_t page = 0; page < tat_pages_; ++page) {
    if (WriteTAT_INFO(page, one_plane) != 1)
      return false;
    ++system_.tatPages;
  }
  if (info_.flags & table::kFlagClearLists) {
    if ((one_plane ? ClearFreeBlock_OnePlane() : ClearLogAndFreeBlocks()) != 1)
      return false;
  }
  if (one_plane)
    FillFreeBlockList1P();
  else
    FillFreeBlockList();
  if (ext_wct_count_ != 0) {
    if (WriteExtWCT_INFO(one_plane) != 1)
      return false;
  } else {
    tat_a_[table::kTatAExtWct] = {};
    tat_a_[table::kTatAExtWct2] = {};
  }
  if (WriteWCT_INFO(one_plane) != 1)
    return false;
  // Computed only after every page is written, from the entries of the last LFT page written.
  StorePageTotals();
  // The estimate is replaced by what was written.
  if (progress_->total() != progress_->done())
    progress_->set_total(progress_->done());
  return true;
}

// The WCT pair is taken first and then the ExtWCT pair, both from chip 0. The first TAT page then
// goes on chip 0 for special TLC types, otherwise on the chip ChooseTableChip picks.
bool TableBuild::place_table_blocks(bool one_plane) {
  TableGroup wct;
  if (!find_chip0_pair(wct, one_plane))
    return false;
  wct_blocks_[0] = wct.first;
  wct_blocks_[1] = wct.second;
  // Chip 0's cursor position minus the blocks just taken: 4 on eD3 parts, otherwise 2.
  wct_step7_number_ = static_cast<uint16_t>(cursors_.position(0) - (ed3_ ? 4 : 2));
  TableGroup ext;
  if (!find_chip0_pair(ext, one_plane))
    return false;
  set_ext_wct_entries(ext);
  const bool chip0 = special_tlc(type());
  const uint8_t chip = chip0 ? 0 : ChooseTableChip();
  if (chip == table::kNoChip)
    return false;
  const TableGroup tat0 =
      one_plane ? FindTablePair1P(chip) : FindTableGroup(chip, table_group_size());
  if (tat0.chip == table::kNoChip)
    return false;
  set_tat_a_pair(0, tat0);
  tat_pages_ = 1;
  set_special_entries();
  return true;
}

// Order: setup and the log and free lists, table blocks and prediction, then the LFT pages, the
// capacity check, and the TAT, ExtWCT and WCT pages.
int TableBuild::build(bool one_plane) {
  if (!Prepare() || !(one_plane ? gather_lists_one_plane() : gather_lists_planes()))
    return 0;
  dumps_.cursors(TableDumps::kListNumber, cursors_);
  dumps_.block_list(TableDumps::kListNumber, false, wct_list_);
  if (!place_table_blocks(one_plane) || !predict_lft_pages(one_plane))
    return 0;
  // The total is an estimate. write_tables corrects it to the number of pages actually written.
  progress_.emplace("table build", "pages", estimated_pages(one_plane));
  if (!page_loop(one_plane))
    return 0;
  if (!StoreCapacity())
    return 0;
  return write_tables(one_plane) ? 1 : 0;
}

}  // namespace osprey::nand
