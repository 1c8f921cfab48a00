#pragma once
// The NAND flash behind the controller: chips (CE x CH), blocks, pages with
// spare bytes, bad block marks and per-block bit error counts. Pages are kept
// only once written; erased bytes read 0xFF. Programming only clears bits, as
// on real flash, so a page written twice without an erase shows bit errors.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace sim::storage {

struct NandGeometry {
  uint8_t ce_count = 1;
  uint8_t ch_count = 1;
  uint32_t blocks_per_chip = 1024;
  uint16_t pages_per_block = 64;
  uint8_t sectors_per_page = 8;  // 512-byte sectors: 4 KiB pages
  uint16_t spare_bytes = 16;

  uint32_t page_bytes() const { return sectors_per_page * 512u; }
  uint32_t chip_count() const { return uint32_t{ce_count} * ch_count; }
};

// A page row address: (block x pages per block + page) | CE << 28 | CH << 24.
struct NandRow {
  uint8_t ce = 0;
  uint8_t ch = 0;
  uint32_t block = 0;
  uint32_t page = 0;
};

enum class NandResult { kOk, kOutOfRange, kBadBlock };

class NandArray {
 public:
  static constexpr size_t kFlashIdBytes = 64;
  using FlashId = std::array<uint8_t, kFlashIdBytes>;

  explicit NandArray(NandGeometry geometry = {});

  const NandGeometry& geometry() const { return geometry_; }
  NandRow decode(uint32_t row) const;
  uint32_t encode(const NandRow& row) const;
  bool valid(const NandRow& row) const;

  // The ID the chip on this chip select reports; every CE answers the same
  // ID unless one was set for it.
  FlashId flash_id(uint32_t chip_select) const;
  void set_flash_id(uint32_t chip_select, const FlashId& id) { flash_ids_[chip_select] = id; }

  NandResult erase(uint32_t row);
  // Programs consecutive pages from `row`; each page gets `spare` in its spare bytes.
  NandResult program(uint32_t row, std::span<const uint8_t> data, std::span<const uint8_t> spare);
  NandResult read(uint32_t row, std::span<uint8_t> out) const;
  NandResult read_spare(uint32_t row, std::span<uint8_t> out) const;
  NandResult write_spare(uint32_t row, std::span<const uint8_t> in);

  NandResult mark_bad(uint32_t row);
  bool is_bad(uint32_t row) const;
  void set_system(uint32_t row, bool system);
  bool is_system(uint32_t row) const;
  // One report byte per block from the row's block on: good, bad (also past
  // the chip's end) or, in the page-0 report only, system.
  NandResult block_status(uint32_t row, std::span<uint8_t> out) const;
  // Erases every system block among `count` blocks from the row's block.
  NandResult erase_system_blocks(uint32_t row, uint32_t count);

  // Bit error count of a block as the flash test reports it.
  uint8_t error_count(uint32_t row) const;
  void set_error_count(uint32_t row, uint8_t count);

  // Persisted state, keyed by the row address of page 0 of a block (marks,
  // counts) or of the page itself.
  struct Page {
    std::vector<uint8_t> data;
    std::vector<uint8_t> spare;
  };
  const std::map<uint32_t, Page>& pages() const { return pages_; }
  void set_page(uint32_t row, Page page);
  const std::set<uint32_t>& bad_blocks() const { return bad_; }
  const std::set<uint32_t>& system_blocks() const { return system_; }
  const std::map<uint32_t, uint8_t>& error_counts() const { return errors_; }
  const std::map<uint32_t, FlashId>& flash_ids() const { return flash_ids_; }

  static FlashId default_flash_id();

 private:
  uint32_t block_row(uint32_t row) const;  // row of page 0 of the row's block
  bool tagged_system(uint32_t block_row) const;
  NandResult check_writable(uint32_t row) const;

  NandGeometry geometry_;
  std::map<uint32_t, Page> pages_;
  std::set<uint32_t> bad_;
  std::set<uint32_t> system_;
  std::map<uint32_t, uint8_t> errors_;
  std::map<uint32_t, FlashId> flash_ids_;
};

}  // namespace sim::storage
