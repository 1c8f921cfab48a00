#include "tools/osprey/table_report.h"

#include <cstdio>

namespace osprey::tool {

void print_table_report(const nand::TableReport& report) {
  if (!report.found) {
    std::printf("No system tables found.\n");
  } else {
    std::printf("Layout:        %s\n", report.one_plane ? "one-plane pairs" : "plane groups");
    std::printf("Chips:         %u\n", report.chips);
    std::printf("WCT blocks:    0x%X 0x%X\n", report.wct_blocks[0], report.wct_blocks[1]);
    if (report.ext_wct_page)
      std::printf("ExtWCT blocks: 0x%X 0x%X (%zu blocks listed)\n", report.ext_wct_blocks[0],
                  report.ext_wct_blocks[1], report.ext_list_blocks);
    else
      std::printf("ExtWCT:        none\n");
    std::printf("Erase count:   %u\n", report.erase_count);
    std::printf("TAT pages:     %zu\n", report.tat_pages);
    std::printf("LFT pages:     %zu (%zu VBs, %zu blocks)\n", report.lft_pages, report.vbs,
                report.lft_blocks);
    std::printf("Free list:     %zu blocks\n", report.free_list_blocks);
    std::printf("Table blocks:  %zu\n", report.table_blocks);
    if (report.capacity != 0)
      std::printf("Capacity:      %u sectors\n", report.capacity);
  }
  std::printf("Check:         %s\n", report.deep ? "deep (bad block marks read from the flash)"
                                                 : "bad block states from the block map");
  std::printf("WCT search:    %zu blocks of chip 0\n", report.searched_blocks);
  for (const std::string& fault : report.faults)
    std::printf("Fault: %s\n", fault.c_str());
  if (report.faults_left_out != 0)
    std::printf("... and %zu more faults\n", report.faults_left_out);
  std::printf("Verdict: %s\n",
              report.sound() ? "the tables are sound" : "the tables are NOT sound");
}

nlohmann::json table_report_json(const nand::TableReport& report) {
  nlohmann::json out = {
      {"sound", report.sound()},
      {"found", report.found},
      {"layout", report.one_plane ? "one-plane" : "plane-groups"},
      {"chips", report.chips},
      {"wct_blocks", {report.wct_blocks[0], report.wct_blocks[1]}},
      {"ext_wct_page", report.ext_wct_page},
      {"erase_count", report.erase_count},
      {"tat_pages", report.tat_pages},
      {"lft_pages", report.lft_pages},
      {"vbs", report.vbs},
      {"lft_blocks", report.lft_blocks},
      {"free_list_blocks", report.free_list_blocks},
      {"ext_list_blocks", report.ext_list_blocks},
      {"table_blocks", report.table_blocks},
      {"check", report.deep ? "deep" : "block-map"},
      {"searched_blocks", report.searched_blocks},
      {"faults", report.faults},
      {"faults_left_out", report.faults_left_out},
  };
  if (report.ext_wct_page)
    out["ext_wct_blocks"] = {report.ext_wct_blocks[0], report.ext_wct_blocks[1]};
  if (report.capacity != 0)
    out["capacity_sectors"] = report.capacity;
  return out;
}

}  // namespace osprey::tool
