// The log and free block lists the WCT page starts with: VB-shaped groups
// for one-plane flash, one aligned group per chip for plane groups.

#include "component/nand/system_table_texts.h"
#include "component/nand/table_build.h"
#include "platform/trace/trace.h"

namespace osprey::nand {

bool TableBuild::gather_lists_one_plane() {
  const size_t group = 2u * chips();
  if (ed3_)
    return gather_ed3_lists();
  if (lists() * group > wct_list_.size()) {
    platform::trace::debug(texts::kListTooSmall);
    return false;
  }
  for (size_t position = 0; position < lists() * group; position += group)
    CollectVBBlocks1P(wct_list_, position);
  wct_list_count_ = lists() * group;
  return true;
}

// eD3 flash keeps its log and free blocks in aligned groups: a quad per chip
// first and last, pairs between.
bool TableBuild::gather_ed3_lists() {
  const size_t n = chips();
  const size_t groups = lists();
  if (groups < 4 || groups * n > wct_list_.size()) {
    platform::trace::debug(texts::kListTooSmall);
    return false;
  }
  if (!SearchGoodBlock(wct_list_, 0, 4))
    return false;
  for (size_t position = n; position < (groups - 4) * n; position += n) {
    if (!SearchGoodBlock(wct_list_, position, 2))
      return false;
  }
  for (size_t position = (groups - 4) * n; position < groups * n; position += n) {
    if (!SearchGoodBlock(wct_list_, position, 4))
      return false;
  }
  wct_list_count_ = groups * n;
  return true;
}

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
  }
  wct_list_count_ = lists() * n;
  return true;
}

}  // namespace osprey::nand
