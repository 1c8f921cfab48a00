/*
 * Writes debug dumps of the table build through `dumps::WriteDumpFile`. Each writer does nothing
 * while `enabled_` is false. With `page_order`, 16-bit values go high byte first and files land in
 * the FW/ folder. Otherwise the low byte comes first and files sit at the top level. Table entries
 * keep their chip select and kind bytes and reorder only the block.
 */
#include "component/nand/table_dumps.h"

#include <cstdio>

#include "component/dumps/failure_dump.h"
#include "component/nand/system_table_format.h"
#include "component/nand/table_cursors.h"
#include "component/nand/ufd_block_map.h"

namespace osprey::nand {
namespace {

constexpr char kFirmwareFolder[] = "FW/";

// `kListNumber` names the WCT file, and any other number is zero-padded to three digits. Example:
// "TAT", 7 with `page_order` gives "FW/TAT_007.txt".
std::string numbered(const char* stem, int number, bool page_order) {
  char name[64];
  if (number == TableDumps::kListNumber)
    std::snprintf(name, sizeof name, "%s_WCT.txt", stem);
  else
    std::snprintf(name, sizeof name, "%s_%03d.txt", stem, number);
  return (page_order ? kFirmwareFolder : "") + std::string(name);
}

void append16(std::vector<uint8_t>& out, uint16_t value, bool page_order) {
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  const uint8_t low = static_cast<uint8_t>(value);
  out.push_back(page_order ? high : low);
  out.push_back(page_order ? low : high);
}

// Page entries as the machine holds them: the 16-bit block in its own order.
std::vector<uint8_t> entries_bytes(std::span<const uint8_t> page, size_t count, bool page_order) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    const table::TableEntry entry = table::entry_at(page, i);
    out.push_back(entry.chip_select);
    out.push_back(entry.kind);
    append16(out, entry.block, page_order);
  }
  return out;
}

}  // namespace

void TableDumps::write(const std::string& name, std::span<const uint8_t> bytes) const {
  dumps::WriteDumpFile(name, bytes);
}

void TableDumps::cursors(int number, const ChipCursors& cursors) const {
  if (!enabled_)
    return;
  std::vector<uint8_t> out;
  for (uint8_t chip = 0; chip < cursors.chips(); ++chip) {
    // Each chip takes five bytes: the byte index low byte first, then the bit index, which is 8
    // once its walk is over.
    const uint32_t byte = cursors.byte_index(chip);
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<uint8_t>(byte >> shift));
    out.push_back(cursors.bit_index(chip));
  }
  write(numbered("MapPtr", number, false), out);
}

void TableDumps::block_list(int number, bool page_order, std::span<const uint16_t> words) const {
  if (!enabled_)
    return;
  std::vector<uint8_t> out;
  for (uint16_t word : words)
    append16(out, word, page_order);
  write(numbered("LFT_INFO", number, page_order), out);
}

void TableDumps::tat(int number, bool page_order, std::span<const uint8_t> page) const {
  if (enabled_)
    write(numbered("TAT", number, page_order),
          entries_bytes(page, table::kTatEntriesPerPage, page_order));
}

void TableDumps::tat_a(bool page_order, std::span<const uint8_t> entries,
                       uint16_t step7_number) const {
  if (!enabled_)
    return;
  std::vector<uint8_t> out = entries_bytes(entries, table::kTatAEntries, page_order);
  // Only the page-order file gets the four trailing bytes, ending with `step7_number` high byte
  // first.
  if (page_order) {
    out.push_back(0x00);
    out.push_back(0x01);
    append16(out, step7_number, true);
  }
  write(std::string(page_order ? kFirmwareFolder : "") + "WCT_TAT_A.txt", out);
}

void TableDumps::wct_list(bool page_order, std::span<const uint16_t> words) const {
  if (!enabled_)
    return;
  std::vector<uint8_t> out;
  for (uint16_t word : words)
    append16(out, word, page_order);
  write(std::string(page_order ? kFirmwareFolder : "") + "WCT_BLK_A.txt", out);
}

void TableDumps::block_map(int number, const UFDBlockMap& map) const {
  if (!enabled_)
    return;
  std::vector<uint8_t> out;
  for (uint8_t ce = 0; ce < map.ceCount; ++ce) {
    for (uint8_t ch = 0; ch < map.chCount; ++ch) {
      for (uint32_t byte = 0; byte < map.entries; ++byte) {
        const uint8_t* bits = block_map_byte(&map, ce, ch, byte);
        // The order is CE, then CH, then byte. A byte the map cannot give is written as 0xFF.
        out.push_back(bits != nullptr ? *bits : 0xFF);
      }
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "BlockMap_%02d.txt", number);
  write(name, out);
}

}  // namespace osprey::nand
