/*
 * Builds block-map sets (a map per LUN, a pointer array per CE, a byte bitmap per CH) and reads
 * and writes their bytes and bits within bounds. Each bitmap allocated here is recorded with its
 * byte size in one process-wide table guarded by a mutex. The accessors bound an index by that
 * size, or by the lower 16 bits of entries for a bitmap not in the table. A failed creation
 * unwinds through the delete functions, which also drop the table records.
 */
#include "component/nand/ufd_block_map.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

namespace osprey::nand {
namespace {

// Bytes allocated for each bitmap this module made. The map's entries field
// cannot bound an access by itself: a scan keeps another count in its upper
// half, and a caller may change it.
class BitmapSizes {
 public:
  // Insertion may throw bad_alloc, which is turned into false; create_block_map then treats it as
  // an allocation failure. Adding the same pointer again overwrites its size.
  bool add(const BYTE* bitmap, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    try {
      sizes_[bitmap] = bytes;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  void remove(const BYTE* bitmap) {
    std::lock_guard lock(mutex_);
    sizes_.erase(bitmap);
  }
  std::optional<uint32_t> find(const BYTE* bitmap) const {
    std::lock_guard lock(mutex_);
    const auto found = sizes_.find(bitmap);
    return found == sizes_.end() ? std::nullopt : std::optional<uint32_t>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const BYTE*, uint32_t> sizes_;
};

// A function-local static, constructed on first use.
BitmapSizes& bitmap_sizes() {
  static BitmapSizes sizes;
  return sizes;
}

// Maps made elsewhere are trusted for the lower half of the entries field.
constexpr uint32_t kEntriesMask = 0xFFFF;

// Handles partly built maps: the map and its pointer arrays are value-initialised, so unfilled
// bitmap pointers are null, and delete[] does nothing on null. The counts are clamped to the
// layout limits.
void delete_block_map(UFDBlockMap* map, uint8_t ce_count, uint8_t ch_count) {
  if (map == nullptr)
    return;
  for (uint8_t ce = 0; ce < std::min(ce_count, kMaxCe); ++ce) {
    BYTE** chips = map->bitmaps[ce];
    if (chips == nullptr)
      continue;
    for (uint8_t ch = 0; ch < std::min(ch_count, kMaxCh); ++ch) {
      bitmap_sizes().remove(chips[ch]);
      delete[] chips[ch];
    }
    delete[] chips;
  }
  delete map;
}

// With entries 0 no bitmap is allocated, so every access finds null. Counters are indexed ce ×
// ch_count + ch; for example, ce 1, ch 2 with 4 channels gives 6.
UFDBlockMap* create_block_map(uint8_t ce_count, uint8_t ch_count, uint32_t entries) {
  auto* map = new (std::nothrow) UFDBlockMap{};
  if (map == nullptr)
    return nullptr;
  map->chCount = ch_count;
  map->ceCount = ce_count;
  map->entries = entries;
  for (uint8_t ce = 0; ce < ce_count; ++ce) {
    BYTE** chips = new (std::nothrow) BYTE*[kMaxCh]();
    map->bitmaps[ce] = chips;
    if (chips == nullptr) {
      delete_block_map(map, ce_count, ch_count);
      return nullptr;
    }
    for (uint8_t ch = 0; ch < ch_count; ++ch) {
      map->counters[ce * ch_count + ch] = 0;
      if (entries == 0)
        continue;
      chips[ch] = new (std::nothrow) BYTE[entries]();
      if (chips[ch] == nullptr || !bitmap_sizes().add(chips[ch], entries)) {
        delete_block_map(map, ce_count, ch_count);
        return nullptr;
      }
    }
  }
  return map;
}

}  // namespace

// The limits are checked before anything is allocated, so a refused count leaves nothing to free.
UFDBlockMapSet* create_block_map_set(uint8_t luns, uint8_t ce_count, uint8_t ch_count,
                                     uint32_t entries) {
  // The record has room for 32 maps, 4 CE pointers and 4 CH pointers each.
  if (luns > kMaxLuns || ce_count > kMaxCe || ch_count > kMaxCh)
    return nullptr;
  auto* set = new (std::nothrow) UFDBlockMapSet{};
  if (set == nullptr)
    return nullptr;
  set->lunCount = luns;
  set->chCount = ch_count;
  set->ceCount = ce_count;
  for (uint8_t lun = 0; lun < luns; ++lun) {
    set->maps[lun] = create_block_map(ce_count, ch_count, entries);
    if (set->maps[lun] == nullptr) {
      delete_block_map_set(set);
      return nullptr;
    }
  }
  return set;
}

void delete_block_map_set(UFDBlockMapSet* set) {
  if (set == nullptr)
    return;
  for (uint8_t lun = 0; lun < std::min(set->lunCount, kMaxLuns); ++lun)
    delete_block_map(set->maps[lun], set->ceCount, set->chCount);
  delete set;
}

// The bound is the smaller of the recorded size and entries. For an unrecorded bitmap with entries
// 0x00030200, the mask gives 0x200, so indexes 0 to 511 are accepted.
uint8_t* block_map_byte(const UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index) {
  if (map == nullptr || ce >= std::min(map->ceCount, kMaxCe) ||
      ch >= std::min(map->chCount, kMaxCh))
    return nullptr;
  BYTE** chips = map->bitmaps[ce];
  if (chips == nullptr || chips[ch] == nullptr)
    return nullptr;
  // A copy: std::min would bind a reference to the packed, misaligned field.
  const uint32_t entries = map->entries;
  const uint32_t size = bitmap_sizes().find(chips[ch]).value_or(entries & kEntriesMask);
  if (byte_index >= std::min(size, entries))
    return nullptr;
  return &chips[ch][byte_index];
}

uint8_t get_block_byte(const UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index) {
  const uint8_t* byte = block_map_byte(map, ce, ch, byte_index);
  return byte == nullptr ? kNoByte : *byte;
}

void set_block_bit(UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index, uint8_t bit,
                   uint8_t value) {
  uint8_t* byte = block_map_byte(map, ce, ch, byte_index);
  if (bit > 7 || byte == nullptr)
    return;
  // For example, bit 3 with a nonzero value ORs in 0x08, and with value 0 clears that bit.
  const auto mask = static_cast<uint8_t>(1u << bit);
  *byte = value != 0 ? (*byte | mask) : (*byte & ~mask);
}

uint8_t get_block_bit(const UFDBlockMap* map, uint8_t ce, uint8_t ch, uint32_t byte_index,
                      uint8_t bit) {
  const uint8_t* byte = block_map_byte(map, ce, ch, byte_index);
  if (bit > 7 || byte == nullptr)
    return kNoBit;
  // The result is 0 or 1, which never equals kNoBit.
  return (*byte >> bit) & 1u;
}

}  // namespace osprey::nand
