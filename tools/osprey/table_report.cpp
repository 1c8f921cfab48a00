/*
 * Turns the table check's OspreyTableReport into readable lines or a JSON object. Both forms take
 * their fault texts from faults_of and their verdict from tables_sound, so they always agree on
 * both. Fields that exist only when present, the ExtWCT blocks and a nonzero capacity, are
 * optional in both forms.
 */
#include "tools/osprey/table_report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace osprey::tool {
namespace {

// Copies no more than OSPREY_TABLE_FAULTS texts even when faultCount says more. Each text is read
// with strnlen bounded by OSPREY_TABLE_FAULT_TEXT, so a text filling its whole slot without a
// terminating zero is cut at the slot's end.
std::vector<std::string> faults_of(const OspreyTableReport& report) {
  std::vector<std::string> faults;
  for (DWORD i = 0; i < report.faultCount && i < OSPREY_TABLE_FAULTS; ++i)
    faults.emplace_back(report.faults[i], strnlen(report.faults[i], OSPREY_TABLE_FAULT_TEXT));
  return faults;
}

}  // namespace

// Sound needs three things: tables found, no fault listed, and none left out for lack of room. A
// report with any fault left out is never sound.
bool tables_sound(const OspreyTableReport& report) {
  return report.found != 0 && report.faultCount == 0 && report.faultsLeftOut == 0;
}

void print_table_report(const OspreyTableReport& report) {
  // With nothing found, only the check mode, the WCT search size, the faults and the verdict
  // follow.
  if (!report.found) {
    std::printf("No system tables found.\n");
  } else {
    std::printf("Layout:        %s\n", report.onePlane ? "one-plane pairs" : "plane groups");
    std::printf("Chips:         %u\n", report.chips);
    std::printf("WCT blocks:    0x%X 0x%X\n", report.wctBlocks[0], report.wctBlocks[1]);
    // The ExtWCT blocks are shown only when an ExtWCT page exists; otherwise a single "none" line
    // stands in their place.
    if (report.extWctPage)
      std::printf("ExtWCT blocks: 0x%X 0x%X (%u blocks listed)\n", report.extWctBlocks[0],
                  report.extWctBlocks[1], report.extListBlocks);
    else
      std::printf("ExtWCT:        none\n");
    std::printf("Erase count:   %u\n", report.eraseCount);
    std::printf("TAT pages:     %u\n", report.tatPages);
    std::printf("LFT pages:     %u (%u VBs, %u blocks)\n", report.lftPages, report.vbs,
                report.lftBlocks);
    std::printf("Free list:     %u blocks\n", report.freeListBlocks);
    std::printf("Table blocks:  %u\n", report.tableBlocks);
    if (report.capacity != 0)
      std::printf("Capacity:      %u sectors\n", report.capacity);
  }
  std::printf("Check:         %s\n", report.deep ? "deep (bad block marks read from the flash)"
                                                 : "bad block states from the block map");
  std::printf("WCT search:    %u blocks of chip 0\n", report.searchedBlocks);
  for (const std::string& fault : faults_of(report))
    std::printf("Fault: %s\n", fault.c_str());
  if (report.faultsLeftOut != 0)
    std::printf("... and %u more faults\n", report.faultsLeftOut);
  std::printf("Verdict: %s\n",
              tables_sound(report) ? "the tables are sound" : "the tables are NOT sound");
}

// Every key but two is always present, including layout and the counts when nothing was found, so
// scripts can read them without testing. ext_wct_blocks and capacity_sectors appear only under the
// same conditions as their text lines.
nlohmann::json table_report_json(const OspreyTableReport& report) {
  nlohmann::json out = {
      {"sound", tables_sound(report)},
      {"found", report.found != 0},
      {"layout", report.onePlane ? "one-plane" : "plane-groups"},
      {"chips", report.chips},
      {"wct_blocks", {report.wctBlocks[0], report.wctBlocks[1]}},
      {"ext_wct_page", report.extWctPage != 0},
      {"erase_count", report.eraseCount},
      {"tat_pages", report.tatPages},
      {"lft_pages", report.lftPages},
      {"vbs", report.vbs},
      {"lft_blocks", report.lftBlocks},
      {"free_list_blocks", report.freeListBlocks},
      {"ext_list_blocks", report.extListBlocks},
      {"table_blocks", report.tableBlocks},
      {"check", report.deep ? "deep" : "block-map"},
      {"searched_blocks", report.searchedBlocks},
      {"faults", faults_of(report)},
      {"faults_left_out", report.faultsLeftOut},
  };
  if (report.extWctPage)
    out["ext_wct_blocks"] = {report.extWctBlocks[0], report.extWctBlocks[1]};
  if (report.capacity != 0)
    out["capacity_sectors"] = report.capacity;
  return out;
}

}  // namespace osprey::tool
