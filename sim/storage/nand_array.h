#pragma once
// The NAND flash behind the controller: chips (CE x CH), blocks, pages with
// spare bytes, bad block marks, system pages, bit errors, wear counts and a
// modelled time counter.
//
// Addressing: a page row address is (block x pages per block + page) |
// CE << 28 | CH << 24. A chip select names one chip either in that address
// form or in the one-byte form CE << 4 | CH that command byte 11 carries;
// chip_key() turns both into the one-byte key the flash IDs are kept by.
//
// What the model keeps per block (keyed by the row of its page 0):
// - factory-bad marks on the first page, the last page or both, and run-time
//   marks (both pages); a mark shows as 0x00 in spare bytes 4 and 5 of the
//   marked page, as a real chip shows it;
// - erase and program counts;
// - a bit error count (every page of the block), overridden per page.
// Per page: data and spare bytes once written (erased bytes read 0xFF), and
// whether the data scrambler was on when it was programmed.
// Per chip: absent block ranges (the gaps between dies), the same on every
// chip; absent blocks read as bad.
//
// Erasing and programming a marked block is allowed, as on a real chip: a
// factory-bad block fails the operation (its mark stays), a block with a
// run-time mark is erased and loses the mark with its spare bytes.
//
// Block status reports (one byte per block): the report of page 0 says 1 for
// a block that is absent, marked on its first page or run-time marked, 2 for
// a system block (a system tag in page 0's spare bytes, or listed), and 1
// when page 0 was programmed with the scrambler the other way than it is
// now (the mark bytes then read garbled), else 0. The report of any other
// page does the same with the last-page mark and never says 2. A status
// override for the block, the report's page (first or last) and the
// scrambler's state replaces the byte.
//
// Programming only clears bits, as on real flash, so a page written twice
// without an erase shows bit errors.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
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

// Modelled duration of each flash operation, in microseconds.
struct NandTiming {
  uint32_t erase_us = 3000;
  uint32_t program_us = 1300;  // per page
  uint32_t read_us = 60;       // per page, and per block of a status report
};

struct NandRow {
  uint8_t ce = 0;
  uint8_t ch = 0;
  uint32_t block = 0;
  uint32_t page = 0;
};

enum class NandResult { kOk, kOutOfRange, kFailed };

// Where a factory-bad mark sits.
enum BadMark : uint8_t { kMarkNone = 0, kMarkFirstPage = 1, kMarkLastPage = 2, kMarkBoth = 3 };

struct BlockCounts {
  uint32_t erases = 0;
  uint32_t programs = 0;  // pages programmed
};

// Which block status report a status override replaces.
struct StatusReport {
  uint32_t block_row = 0;
  bool last_page = false;  // else the report of page 0
  bool scrambler_on = true;
  auto operator<=>(const StatusReport&) const = default;
};

class NandArray {
 public:
  static constexpr size_t kFlashIdBytes = 64;
  using FlashId = std::array<uint8_t, kFlashIdBytes>;
  // Inclusive block numbers.
  using BlockRange = std::pair<uint32_t, uint32_t>;

  explicit NandArray(NandGeometry geometry = {});

  const NandGeometry& geometry() const { return geometry_; }
  NandRow decode(uint32_t row) const;
  uint32_t encode(const NandRow& row) const;
  bool valid(const NandRow& row) const;

  // The one-byte chip key (CE << 4 | CH) of a chip select: from the address
  // form when the address's top byte is not 0, else byte 11 as it is.
  static uint8_t chip_key(uint8_t c11, uint32_t address);
  // The ID the chip reports; chips without one of their own answer the ID
  // of chip key 0, or the default when that has none either. A select with
  // no chip behind it reads 0xFF.
  FlashId flash_id(uint8_t chip) const;
  void set_flash_id(uint8_t chip, const FlashId& id) { flash_ids_[chip] = id; }

  // `scrambled`: the data scrambler is on while the pages are programmed.
  NandResult erase(uint32_t row);
  NandResult program(uint32_t row, std::span<const uint8_t> data, std::span<const uint8_t> spare,
                     bool scrambled = true);
  NandResult read(uint32_t row, std::span<uint8_t> out) const;
  NandResult read_spare(uint32_t row, std::span<uint8_t> out) const;
  NandResult write_spare(uint32_t row, std::span<const uint8_t> in);

  NandResult mark_bad(uint32_t row);  // a run-time mark
  NandResult set_factory_mark(uint32_t row, BadMark mark);
  BadMark factory_mark(uint32_t row) const;
  bool is_bad(uint32_t row) const;  // marked or absent
  bool is_absent(uint32_t row) const;
  void set_absent_ranges(std::vector<BlockRange> ranges) { absent_ = std::move(ranges); }
  const std::vector<BlockRange>& absent_ranges() const { return absent_; }
  void set_system(uint32_t row, bool system);
  bool is_system(uint32_t row) const;
  // One report byte per block from the row's block on (see above); blocks
  // past the chip's end report bad.
  NandResult block_status(uint32_t row, std::span<uint8_t> out, bool scrambler_on) const;
  // Erases every system block among `count` blocks from the row's block.
  NandResult erase_system_blocks(uint32_t row, uint32_t count);

  // The byte a status report gives instead of the block's own (row: any
  // page of the block).
  void set_status_override(const StatusReport& report, uint8_t status);
  const std::map<StatusReport, uint8_t>& status_overrides() const { return status_overrides_; }

  // Bit errors: page reads show that many flipped bits in every 1024 bytes
  // (a page's own count up to every bit, kMaxPageErrors); the flash test
  // reports the block's count.
  static constexpr uint16_t kMaxPageErrors = 1024 * 8;
  uint8_t error_count(uint32_t row) const;
  void set_error_count(uint32_t row, uint8_t count);
  void set_page_errors(uint32_t row, uint16_t count);

  BlockCounts counts(uint32_t row) const;

  const NandTiming& timing() const { return timing_; }
  void set_timing(const NandTiming& timing) { timing_ = timing; }
  // Modelled time the flash has spent on operations so far. Erases and
  // programs count themselves; reads (const) are counted by the command
  // that makes them, so a look at the state costs no modelled time.
  uint64_t busy_us() const { return busy_us_; }
  void set_busy_us(uint64_t us) { busy_us_ = us; }
  void add_read_us(uint64_t reads) { busy_us_ += reads * timing_.read_us; }

  // Persisted state, keyed by the row address of page 0 of a block (marks,
  // counts) or of the page itself.
  struct Page {
    std::vector<uint8_t> data;
    std::vector<uint8_t> spare;
    bool scrambled = true;
  };
  const std::map<uint32_t, Page>& pages() const { return pages_; }
  void set_page(uint32_t row, Page page);
  const std::set<uint32_t>& bad_blocks() const { return bad_; }
  const std::map<uint32_t, BadMark>& factory_marks() const { return factory_; }
  const std::set<uint32_t>& system_blocks() const { return system_; }
  const std::map<uint32_t, uint8_t>& error_counts() const { return errors_; }
  const std::map<uint32_t, uint16_t>& page_errors() const { return page_errors_; }
  const std::map<uint32_t, BlockCounts>& all_counts() const { return counts_; }
  void set_counts(uint32_t row, const BlockCounts& counts) { counts_[block_row(row)] = counts; }
  const std::map<uint8_t, FlashId>& flash_ids() const { return flash_ids_; }

  static FlashId default_flash_id();

 private:
  uint32_t block_row(uint32_t row) const;  // row of page 0 of the row's block
  uint32_t last_page_row(uint32_t row) const;
  bool tagged_system(uint32_t block_row) const;
  bool marked_at(uint32_t row) const;  // a mark shows on the row's page
  NandResult check_operable(uint32_t row) const;
  void flip_bits(uint32_t row, std::span<uint8_t> page) const;

  NandGeometry geometry_;
  NandTiming timing_;
  uint64_t busy_us_ = 0;
  std::map<uint32_t, Page> pages_;
  std::set<uint32_t> bad_;
  std::map<uint32_t, BadMark> factory_;
  std::vector<BlockRange> absent_;
  std::set<uint32_t> system_;
  std::map<uint32_t, uint8_t> errors_;
  std::map<uint32_t, uint16_t> page_errors_;
  std::map<StatusReport, uint8_t> status_overrides_;
  std::map<uint32_t, BlockCounts> counts_;
  std::map<uint8_t, FlashId> flash_ids_;
};

}  // namespace sim::storage
