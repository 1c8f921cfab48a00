#pragma once
// Reads the system tables back from a drive and checks them: the WCT page
// (found on chip 0 by its spare tag), its TAT_A, the TAT pages and the LFT
// pages they point to, the free lists and the ExtWCT page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "component/commands/cvcomm_cmd_control.h"
#include "osprey.h"

namespace osprey::nand {

struct TableGeometry {
  uint16_t pages_per_block = 64;
  uint8_t ce_count = 1;  // CEs on the flash; the tables may show each die as one
  uint8_t ch_count = 1;
  uint32_t blocks_per_chip = 1024;
  uint8_t sectors_per_page = 8;
  uint8_t access_parameter = 0;
  uint8_t planes = 2;            // blocks of a group in the plane-group layout
  bool word_access_wct = false;  // the WCT page was written by word access
  // Search every block of chip 0 for the WCT page and read each listed
  // block's bad block mark from the flash, even with the block map at hand.
  bool deep = false;
};

struct TableReport {
  bool found = false;  // a WCT page was found
  bool one_plane = false;
  uint16_t wct_blocks[2] = {0xFFFF, 0xFFFF};
  uint16_t ext_wct_blocks[2] = {0xFFFF, 0xFFFF};
  bool ext_wct_page = false;
  uint32_t erase_count = 0;
  uint8_t chips = 0;
  size_t tat_pages = 0;
  size_t lft_pages = 0;
  size_t lft_blocks = 0;  // block numbers listed in LFT pages
  size_t vbs = 0;         // VB groups with at least one block
  size_t last_page_entries = 0;
  size_t free_list_blocks = 0;
  size_t ext_list_blocks = 0;
  size_t table_blocks = 0;
  uint32_t capacity = 0;  // what the LFT pages give, with the system record's sector factor
  // The listed blocks' marks were read from the flash; else their state came
  // from the block map.
  bool deep = false;
  size_t searched_blocks = 0;  // chip 0's blocks read for the WCT page
  std::vector<std::string> faults;
  size_t faults_left_out = 0;
  // The first read the drive did not answer; nothing was sent after it, so
  // the report says nothing about the tables.
  std::string read_failure;

  bool sound() const {
    return found && faults.empty() && faults_left_out == 0 && read_failure.empty();
  }
};

// `map` and `system` are optional: with the map every listed block must be
// free in it and every table block set; with the system record its counts
// and capacity must agree with the pages. With the map and without `deep`
// the WCT page is looked for only in chip 0's blocks the map sets (the build
// takes it from those), every block only when none of them holds it, and
// the map stands for the flash's bad block marks.
TableReport DecodeSystemTables(commands::CVCommCMDControl& vendor, platform::scsi::Handle handle,
                               const TableGeometry& geometry, const UFDBlockMap* map,
                               const UFDSystemInfo* system);

}  // namespace osprey::nand
