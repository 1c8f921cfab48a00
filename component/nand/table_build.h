#pragma once
// One build of the system tables: the block map walk, the table buffers, the
// page writers and the two builders (one-plane flash and plane groups).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/nand/system_table_format.h"
#include "component/nand/table_cursors.h"
#include "component/nand/table_dumps.h"
#include "osprey.h"
#include "platform/progress/progress.h"

namespace osprey::nand {

// Proves a candidate table block on the flash; true when it passed.
using BlockProver = std::function<bool(uint8_t ce, uint8_t ch, uint32_t block)>;

struct TableDevice {
  commands::CVCommCMDControl& vendor;
  platform::scsi::Handle handle;
  uint16_t pages_per_block;
  BlockProver prove;
};

// A table block group found for a chip: two single blocks on one-plane
// flash, else the first block of an aligned pair or quad.
struct TableGroup {
  uint8_t chip = table::kNoChip;
  uint16_t first = table::kNoBlock;
  uint16_t second = table::kNoBlock;
};

class TableBuild {
 public:
  TableBuild(const TableDevice& device, uint8_t index, UFDBlockMap& map, UFDFlashInfo& info,
             UFDSystemInfo& system, uint8_t real_ce_count);

  // The two builders; 1 when every table page is on the flash.
  int BuildTheLFT_1P() { return build(true); }
  int BuildTheLFT() { return build(false); }

  // Read from the ECC setting register before the first page write.
  bool ReadEccSetting();
  // The builders' common start: VB limit, buffers, system fields.
  bool Prepare();
  // Capacity and the "not enough VBs" check; false when too few.
  bool StoreCapacity();
  void StorePageTotals();
  int free_vb_count() const { return free_vbs_; }

  // Walk of the map.
  TableGroup FindTablePair1P(uint8_t chip);
  TableGroup FindTableGroup(uint8_t chip, uint32_t size);
  uint8_t ChooseTableChip();
  // Returns the number of blocks stored.
  uint32_t CollectVBBlocks1P(std::span<uint16_t> list, size_t position);
  bool SearchGoodBlock(std::span<uint16_t> list, size_t position, uint32_t size);
  int BuildTAT_1P(size_t tat_index);
  int BuildTAT(size_t tat_index);
  void FillFreeBlockList1P();
  void FillFreeBlockList();

  // Flash work.
  void EraseFirstLFTBlocks(bool one_plane);
  int ClearFreeBlock_OnePlane();
  int ClearLogAndFreeBlocks();
  int WriteLFT_INFO(size_t tat_index, bool one_plane);
  int WriteTAT_INFO(size_t page, bool one_plane);
  int WriteWCT_INFO(bool one_plane);
  int WriteExtWCT_INFO(bool one_plane);

 private:
  enum class Page { kLft, kTat, kWct, kExtWct };

  uint8_t chips() const { return cursors_.chips(); }
  uint32_t type() const { return info_.baseFlashType; }
  uint32_t planes() const { return info_.planeNumber == 4 ? 4 : 2; }
  uint32_t lists() const { return uint32_t{info_.logBlockGroups} + info_.freeBlockGroups; }
  uint32_t table_group_size() const;
  uint32_t row_of(uint8_t chip, uint16_t block) const;
  uint8_t chip_of_select(uint8_t chip_select) const;

  // Builder steps.
  int build(bool one_plane);
  bool gather_lists_one_plane();
  bool gather_lists_planes();
  bool gather_ed3_lists();
  bool place_table_blocks(bool one_plane);
  bool find_chip0_pair(TableGroup& group, bool one_plane);
  void set_tat_a_pair(size_t first_index, const TableGroup& group);
  void set_special_entries();
  void set_ext_wct_entries(const TableGroup& group);
  bool predict_lft_pages(bool one_plane);
  bool allocate_lft_page(size_t tat_index, bool one_plane);
  bool fill_lft_page(bool one_plane);
  bool page_loop(bool one_plane);
  uint64_t estimated_pages(bool one_plane) const;
  bool write_tables(bool one_plane);
  bool move_to_free_lists(std::span<uint16_t> group);
  bool cursors_stop() const;

  // Map walk helpers.
  bool prove(uint8_t chip, uint32_t block);
  uint8_t change_chip(uint8_t chip, const char* trace);
  uint32_t CollectVBGroups(std::span<uint16_t> list, size_t position);

  // Flash helpers.
  void erase_group(uint32_t row, bool block_only);
  bool erase_row(uint32_t row);
  bool write_page(Page page, uint32_t row, bool block_only, std::span<const uint8_t> bytes);
  bool write_and_compare(Page page, uint32_t row, bool block_only, std::span<const uint8_t> bytes);
  bool compare(std::span<const uint8_t> written, std::span<const uint8_t> read) const;
  int give_up(Page page, uint32_t row);
  bool set_ecc(uint8_t value);

  // Table pages in page order.
  static std::vector<uint8_t> words_page(std::span<const uint16_t> words);
  std::vector<uint8_t> lft_page() const;
  std::vector<uint8_t> tat_page(size_t page) const;
  std::vector<uint8_t> wct_page() const;
  std::vector<uint8_t> ext_wct_page() const;

  const TableDevice& device_;
  uint8_t index_;
  UFDBlockMap& map_;
  UFDFlashInfo& info_;
  UFDSystemInfo& system_;
  ChipCursors cursors_;
  TableDumps dumps_;
  bool doubled_;
  bool ed3_ = false;

  uint8_t ecc_value_ = 0;
  uint8_t ecc_table_value_ = 0;
  uint32_t vb_limit_ = 0;  // 0: no limit
  uint32_t vb_count_ = 0;
  uint32_t lft_vbs_ = 0;  // VBs that stay in the LFT pages
  int free_vbs_ = 0;
  uint16_t page_entries_ = 0;
  uint16_t last_page_entries_ = 0;
  uint16_t wct_step7_number_ = 0;

  std::vector<uint16_t> lft_ = std::vector<uint16_t>(table::kLftEntries, table::kNoBlock);
  std::vector<table::TableEntry> tat_ = std::vector<table::TableEntry>(table::kTatEntries);
  std::array<table::TableEntry, table::kTatAEntries> tat_a_{};
  std::vector<uint16_t> wct_list_ = std::vector<uint16_t>(table::kWctListWords, table::kNoBlock);
  size_t wct_list_count_ = 0;
  std::vector<uint16_t> ext_wct_ = std::vector<uint16_t>(table::kExtWctEntries, table::kNoBlock);
  size_t ext_wct_count_ = 0;
  size_t tat_pages_ = 0;
  uint16_t wct_blocks_[2] = {table::kNoBlock, table::kNoBlock};
  uint16_t ext_wct_blocks_[2] = {table::kNoBlock, table::kNoBlock};
  bool predicted_ = false;
  size_t predicted_entries_ = 0;
  // Table pages written, from the page loop on.
  std::optional<platform::progress::StepCount> progress_;
};

}  // namespace osprey::nand
