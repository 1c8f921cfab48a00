// The builder for plane groups: every VB holds one aligned pair or quad of
// each chip, listed by its first block.

#include "component/nand/system_table_texts.h"
#include "component/nand/table_build.h"
#include "platform/trace/trace.h"

namespace osprey::nand {

bool TableBuild::gather_lists_planes() {
  if (ed3_)
    return gather_ed3_lists();
  const size_t n = chips();
  if (lists() * n > wct_list_.size()) {
    platform::trace::debug(texts::kListTooSmall);
    return false;
  }
  const uint32_t size = info_.planeNumber == 4 ? 4 : 2;
  for (size_t position = 0; position < lists() * n; position += n) {
    if (!SearchGoodBlock(wct_list_, position, size))
      return false;
    ++free_vbs_;
  }
  wct_list_count_ = lists() * n;
  return true;
}

int TableBuild::BuildTheLFT() {
  if (!Prepare() || !gather_lists_planes())
    return 0;
  dumps_.cursors(TableDumps::kListNumber, cursors_);
  dumps_.block_list(TableDumps::kListNumber, false, wct_list_);
  if (!place_table_blocks(false) || !predict_lft_pages(false) || !page_loop(false))
    return 0;
  if (!StoreCapacity())
    return 0;
  return write_tables(false) ? 1 : 0;
}

}  // namespace osprey::nand
