#pragma once
// Debug dump files of the table build: the buffers in the machine's order
// before a page is written and in page order after it ("FW/" copies), the
// cursors and the block map. Written to the failure dump folder.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "osprey.h"

namespace osprey::nand {

class ChipCursors;

class TableDumps {
 public:
  // Dump number of the pages written before the page loop.
  static constexpr int kListNumber = 88888;
  static constexpr int kExtWctNumber = 99;

  explicit TableDumps(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }

  void cursors(int number, const ChipCursors& cursors) const;
  void block_list(int number, bool page_order, std::span<const uint16_t> words) const;
  void tat(int number, bool page_order, std::span<const uint8_t> page) const;
  void tat_a(bool page_order, std::span<const uint8_t> entries, uint16_t step7_number) const;
  void wct_list(bool page_order, std::span<const uint16_t> words) const;
  void block_map(int number, const UFDBlockMap& map) const;

 private:
  void write(const std::string& name, std::span<const uint8_t> bytes) const;
  bool enabled_;
};

}  // namespace osprey::nand
