/*
 * Scans the blocks of each chip of a LUN, one CE/CH pair after another, 512 blocks per group, and
 * writes a verdict for each block into the caller's block map. A Scan object holds all the shared
 * state: the saved scrambler register, four status buffers per group, the pending BB_INFO page
 * with its chosen block and next page, the record text, and the failure named after the current
 * chip. run must call start first. After start succeeds, every later path ends in finish, which
 * restores the scrambler, writes the record file, ends the TLC test mode and stores the last
 * BB_INFO page. scan_geometry_error vets a map before a scan.
 */
#include "component/nand/bad_block_scan.h"

#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <span>

#include "component/commands/method_modes.h"
#include "component/commands/register_read.h"
#include "component/dumps/failure_dump.h"
#include "component/nand/bb_info.h"
#include "component/nand/flash_parts.h"
#include "component/nand/ufd_block_map.h"
#include "platform/clock/clock.h"
#include "platform/progress/progress.h"
#include "platform/trace/trace.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;
using platform::trace::debugf;

// FlashAccess register; its low two bits (kPageCodeMask) hold the page count code.
constexpr uint16_t kFlashAccessRegister = 0x2600;
constexpr uint8_t kScramblerOn = 0x01;
constexpr uint8_t kPageCodeMask = 0x03;
constexpr uint16_t kControllerTag = 0x3A03;  // printed in the register trace
// retry makes at most 10 attempts, pausing 10 ms before each one when asked to.
constexpr int kTries = 10;
constexpr uint32_t kRetryPauseMs = 10;
// 512 blocks per group at one bit per block gives 64 bitmap bytes per group.
constexpr uint32_t kEntriesPerGroup = kBlocksPerGroup / 8;
// Rows put CE at bit 28 and CH at bit 24, so block * pages must stay below 2^24.
constexpr uint32_t kRowPageBits = 0x01000000;  // rows hold 24 bits of page number
// Status bytes the controller reports per block; status_at treats any value above kSystem as bad.
constexpr uint8_t kGood = 0, kBad = 1, kSystem = 2;
constexpr size_t kFlashIdBytes = 64;
constexpr uint8_t kTlcTestOn = 0x01, kTlcTestOff = 0x00;

// Reports of one group: page 0 and the last scanned page, scrambler off and on.
enum Report { kFirstOff, kLastOff, kFirstOn, kLastOn, kReportCount };

// entries and extended come from the low and high 16 bits of the map's entries. internal_chips and
// basic_blocks are set only when the flash ID has die bits, and they feed in_absent_range.
struct Geometry {
  uint8_t ce_count = 0, ch_count = 0;
  uint32_t entries = 0;  // bitmap bytes per chip
  uint32_t extended = 0;
  uint32_t chips = 0;
  uint32_t internal_chips = 1;  // K
  uint32_t basic_blocks = 0;    // B
  uint16_t scan_pages = 0;
};

// Page count code of the FlashAccess register, if the page count has one.
std::optional<uint8_t> page_code(uint16_t pages) {
  // Example: 256 pages gives code 2. Any other count leaves the register's page bits as they were.
  switch (pages) {
    case 64:
      return 0;
    case 128:
      return 1;
    case 256:
      return 2;
    case 512:
      return 3;
    default:
      return std::nullopt;
  }
}

// One scan of one LUN. request_ is held by reference and must outlive the Scan. config_ is a copy
// because scan-only mode clears one of its bits partway through the scan.
class Scan {
 public:
  Scan(CVCommCMDControl& vendor, Handle handle, const ScanRequest& request)
      : vendor_(vendor), handle_(handle), request_(request), config_(request.config) {}

  int32_t run();
  commands::Outcome outcome(int32_t result) const { return failure_.outcome(result); }

 private:
  bool scan_only() const { return config_ & kScanOnly; }
  bool collecting() const {
    return (config_ & (kCollectBadBlocks | kScanOnly)) == kCollectBadBlocks;
  }
  bool tlc() const { return tlc_type(flash_type_); }

  template <typename Try>
  bool retry(const char* text, bool pause, Try attempt);
  bool write_scrambler(uint8_t value, const char* text);
  bool status_read(uint32_t row, Report report, const char* text);
  bool erase(uint32_t row, const char* text);
  bool start();
  void read_flash_type();
  bool set_page_code();
  bool skipped_group(uint32_t first_block) const;
  bool absent(uint32_t block, uint32_t group) const;
  bool scan_chip(uint8_t ce, uint8_t ch);
  bool scan_group(uint8_t ce, uint8_t ch, uint32_t group);
  uint8_t status_at(Report report, uint32_t i, uint32_t row);
  bool verdict(uint8_t ce, uint8_t ch, uint32_t group, uint32_t i);
  bool bad_path(uint8_t ce, uint8_t ch, uint32_t block, uint32_t row, bool is_absent);
  bool flush_bb_info();
  int32_t finish(int32_t result);
  void record(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0);

  CVCommCMDControl& vendor_;
  Handle handle_;
  const ScanRequest& request_;
  uint8_t config_;
  Geometry geometry_;
  uint8_t saved_ = 0;
  uint16_t flash_type_ = kDefaultFlashType;
  std::array<std::array<uint8_t, kBlocksPerGroup>, kReportCount> reports_{};
  BbInfoPage bb_info_;
  // In collecting mode, the first good block becomes the BB_INFO block at bb_row_; bb_page_ is the
  // next page to write in it.
  bool bb_chosen_ = false;
  uint32_t bb_row_ = 0;
  uint32_t bb_page_ = 0;
  bool recording_ = false;
  std::string record_;
  commands::StepFailure failure_{"scan"};
};

template <typename Try>
bool Scan::retry(const char* text, bool pause, Try attempt) {
  // A false attempt is traced with text and tried again; the answer is false once all tries have
  // failed.
  for (int i = 0; i < kTries; ++i) {
    if (pause)
      platform::clock::sleep_ms(kRetryPauseMs);
    if (attempt())
      return true;
    debug(text);
  }
  return false;
}

bool Scan::write_scrambler(uint8_t value, const char* text) {
  return retry(text, true, [&] {
    return commands::write_register_byte(vendor_, handle_, mode::kEncryptionRegister, value);
  });
}

bool Scan::status_read(uint32_t row, Report report, const char* text) {
  return retry(text, false, [&] {
    // Reads one status byte per block for kBlocksPerGroup blocks into reports_[report]. The scan
    // word and the page count each go as high byte, then low byte.
    return vendor_.BlockStatusRead(
        handle_, mode::kCheckBad, 0, 0, row, kBlocksPerGroup,
        static_cast<uint8_t>(request_.scan_word >> 8), static_cast<uint8_t>(request_.scan_word),
        static_cast<uint8_t>(request_.pages_per_block >> 8),
        static_cast<uint8_t>(request_.pages_per_block), reports_[report].data());
  });
}

bool Scan::erase(uint32_t row, const char* text) {
  return retry(text, true, [&] {
    uint8_t status = 0;
    return vendor_.BlockOperation(handle_, mode::kBlockErase, 0, 0, row, 1, &status);
  });
}

void Scan::record(const char* format, uint32_t a, uint32_t b, uint32_t c) {
  if (!recording_)
    return;
  char line[96];
  const int n = std::snprintf(line, sizeof line, format, a, b, c);
  record_.append(line, static_cast<size_t>(n));
}

void Scan::read_flash_type() {
  std::array<uint8_t, kFlashIdBytes> id{};
  vendor_.ControlAccessRead(handle_, mode::kFlashId, 0, 0, 0, 0, kFlashIdBytes, id.data());
  flash_type_ = judge_base_flash_type(id);
  // The scan page comes from the TLC rules when they give one, and is otherwise the block's page
  // count. It is capped at pages_per_block so the last-page read stays inside the block.
  const uint16_t tlc_scan_pages = tlc_rules(flash_type_).scan_pages;
  geometry_.scan_pages = tlc_scan_pages != 0 ? tlc_scan_pages : request_.pages_per_block;
  if (geometry_.scan_pages > request_.pages_per_block) {
    debugf(" Scan Page 0x%X capped at the block's 0x%X pages", geometry_.scan_pages,
           request_.pages_per_block);
    geometry_.scan_pages = request_.pages_per_block;
  }
  debugf("  Flash is 0x%04X, Scan Page = 0x%X", flash_type_, geometry_.scan_pages);
  debugf("  CE = %d, CH = %d, Entry = %d", geometry_.ce_count, geometry_.ch_count,
         geometry_.entries);
  if (die_bits_set(id[2])) {
    geometry_.internal_chips = dies_of(id[2]);
    geometry_.basic_blocks =
        basic_blocks_of(id[0], geometry_.entries, geometry_.internal_chips, geometry_.ch_count);
    debugf(" InternalChip is %d, BasicBlock = 0x%04X, ExtendedBlock = 0x%X",
           geometry_.internal_chips, geometry_.basic_blocks, geometry_.extended);
  }
}

bool Scan::set_page_code() {
  const auto value = commands::read_register_byte(vendor_, handle_, kFlashAccessRegister, false,
                                                  " Retry Read FlashAccess Register");
  if (!value)
    return false;
  uint8_t updated = *value;
  // Example: register 0x47 with 256 pages gives (0x44 | 2) = 0x46. The value is written back even
  // when it is unchanged.
  if (const auto code = page_code(request_.pages_per_block))
    updated = static_cast<uint8_t>((*value & ~kPageCodeMask) | *code);
  if (!retry(" Retry SetPageNumber", false, [&] {
        return commands::write_register_byte(vendor_, handle_, kFlashAccessRegister, updated);
      }))
    return false;
  debugf("REG_%X=(%X) => (%X)", kFlashAccessRegister, *value, updated);
  return true;
}

// Inside one of the absent ranges between dies that apply to K internal chips.
bool in_absent_range(const Geometry& geometry, uint32_t block) {
  // Only K of 2 or 4 with extended blocks E has absent ranges, K of them. For B = 0x400, E = 0x10
  // and K = 2, blocks 0x410 to 0x7FF and 0xC10 to 0xFFF are absent.
  if (geometry.extended == 0 || (geometry.internal_chips != 2 && geometry.internal_chips != 4))
    return false;
  const uint32_t ranges = geometry.internal_chips == 2 ? 2 : 4;
  const uint64_t b = geometry.basic_blocks;
  for (uint32_t j = 0; j < ranges; ++j) {
    const uint64_t low = (2 * j + 1) * b + geometry.extended - 1;
    const uint64_t high = (2 * j + 2) * b;
    if (block > low && block < high)
      return true;
  }
  return false;
}

// Only the group's first block is checked. A skipped group gets no status reads, but its blocks
// still go through verdict.
bool Scan::skipped_group(uint32_t first_block) const {
  return in_absent_range(geometry_, first_block);
}

bool Scan::absent(uint32_t block, uint32_t group) const {
  if (in_absent_range(geometry_, block))
    return true;
  // Blocks of the last group at or past extended & 0x1FF are absent too. With entries 0x200 the
  // last group is 7 (7 * 64 >= 0x200 - 64), and extended 0x10 makes its blocks from index 0x10 up
  // absent.
  const bool last_group = group * kEntriesPerGroup >= geometry_.entries - kEntriesPerGroup;
  return geometry_.extended != 0 && last_group &&
         (block % kBlocksPerGroup) >= (geometry_.extended & 0x1FF);
}

uint8_t Scan::status_at(Report report, uint32_t i, uint32_t row) {
  const uint8_t status = reports_[report][i];
  if (status <= kSystem)
    return status;
  debugf(" Unknown block status 0x%X at (%08X), taken as bad", status, row);
  return kBad;
}

bool Scan::flush_bb_info() {
  // No good block was found to hold the list, so nothing can be stored and the scan's outcome
  // becomes a verify failure.
  if (!bb_chosen_) {
    debug(" No BB_INFO block chosen: bad block list not stored");
    failure_.fail(commands::OutcomeKind::kVerifyFailed,
                  "no good block left for the bad block list");
    return false;
  }
  if (bb_page_ >= request_.pages_per_block) {
    debugf(" BB_INFO page %d beyond the block's pages", bb_page_);
    return false;
  }
  const int stored = WriteBB_INFO(vendor_, handle_, request_.index, bb_info_, bb_row_, bb_page_);
  // The page advances and the buffer empties even when the write failed; the answer reports the
  // failure.
  ++bb_page_;
  bb_info_.reset();
  return stored != 0;
}

bool Scan::bad_path(uint8_t ce, uint8_t ch, uint32_t block, uint32_t row, bool is_absent) {
  // Every bad or absent block gets bit 1. Absent blocks are not counted, recorded or collected.
  set_block_bit(request_.map, ce, ch, block / 8, block % 8, 1);
  if (is_absent)
    return true;
  ++request_.map->counters[ce * geometry_.ch_count + ch];
  record("Bad Block RowAddress: 0x%08x\n", row);
  if (!collecting())
    return true;
  bb_info_.add(row);
  if (!bb_info_.full())
    return true;
  // Restores the saved scrambler value before the page is written. The retry's answer is not
  // checked, and the next group sets the scrambler again.
  retry(" Retry Write Original Encryption Value BBI", false, [&] {
    return commands::write_register_byte(vendor_, handle_, mode::kEncryptionRegister, saved_);
  });
  return flush_bb_info();
}

bool Scan::verdict(uint8_t ce, uint8_t ch, uint32_t group, uint32_t i) {
  const uint32_t block = group * kBlocksPerGroup + i;
  // Example: group 1, i 3, 256 pages, CE 1, CH 2 gives block 515 and row 0x12020300.
  const uint32_t row = (block * request_.pages_per_block) | uint32_t{ce} << 28 | uint32_t{ch} << 24;
  const auto flag = [&](Report first, Report last) -> uint8_t {
    const uint8_t s0 = status_at(first, i, row);
    const uint8_t sl = status_at(last, i, row);
    // A block is bad if either page reads bad. It is system only when page 0 reads system, so a
    // system status on the last page alone counts as good.
    return (s0 == kBad || sl == kBad) ? kBad : s0 == kSystem ? kSystem : kGood;
  };
  uint8_t on = flag(kFirstOn, kLastOn);
  // Scan-only reads no scrambler-off reports, so off repeats on.
  uint8_t off = scan_only() ? on : flag(kFirstOff, kLastOff);
  const bool is_absent = absent(block, group);
  if (is_absent)
    off = on = kBad;

  // A block already marked in the map stays bad whatever the reports say.
  if (get_block_bit(request_.map, ce, ch, block / 8, block % 8) == 1) {
    debugf(" GetUFDBlockMap at Entry %X, %X, %X, %X", ce, ch, block / 8, block % 8);
    return bad_path(ce, ch, block, row, is_absent);
  }
  if (off == kSystem || on == kSystem) {
    if ((config_ & kEraseSystemBlocks) && !erase(row, " Erase System Block Error"))
      return false;
    set_block_bit(request_.map, ce, ch, block / 8, block % 8, 0);
    record("System Block RowAddress: 0x%08x\n", row);
    return true;
  }
  // A block is bad only when neither pass reads good; good in one pass is enough.
  if (off != kGood && on != kGood)
    return bad_path(ce, ch, block, row, is_absent);

  if (config_ & kEraseGoodBlocks) {
    if (!erase(row, " Erase Good Block Error"))
      return false;
  } else if (config_ & kEraseScramblerMismatch) {
    const bool saved_on = saved_ & kScramblerOn;
    // With the scrambler saved on, a block that is good with it off but bad with it on is erased;
    // with it saved off, the reverse case is erased.
    const bool disagree = saved_on ? (off == kGood && on == kBad) : (off == kBad && on == kGood);
    if (disagree) {
      debugf(" @@ EncryptionErase Block (%X)", row);
      if (!erase(row, "Erase Encryption Good Block Error"))
        return false;
    }
  }
  set_block_bit(request_.map, ce, ch, block / 8, block % 8, 0);
  // The BB_INFO block is taken from the good blocks and marked 1 in the map, but it is neither
  // counted nor listed as bad.
  if (collecting() && !bb_chosen_) {
    bb_chosen_ = true;
    bb_row_ = row;
    set_block_bit(request_.map, ce, ch, block / 8, block % 8, 1);
    debugf(" @@ Save BBInfo at Addr (%08X)", row);
  }
  return true;
}

bool Scan::scan_group(uint8_t ce, uint8_t ch, uint32_t group) {
  const uint32_t first_block = group * kBlocksPerGroup;
  const uint32_t row =
      (first_block * request_.pages_per_block) | uint32_t{ce} << 28 | uint32_t{ch} << 24;
  const uint32_t last = row + geometry_.scan_pages - 1u;
  if (!skipped_group(first_block)) {
    if (!scan_only()) {
      // The scrambler is off for both reads, then on again, so the group ends with saved_ |
      // kScramblerOn set. Any failed step ends the scan.
      if (!write_scrambler(static_cast<uint8_t>(saved_ & ~kScramblerOn), " Set Encryption OFF") ||
          !status_read(row, kFirstOff, " Scan Block_00_Off_Error") ||
          !status_read(last, kLastOff, " Scan Block_FF_Off_Error") ||
          !write_scrambler(static_cast<uint8_t>(saved_ | kScramblerOn), "Set Encryption ON"))
        return false;
    } else {
      debugf(" Scan_Only %d_%d_%02d", ce, ch, group);
      // Without off reports no mismatch can be seen, so mismatch erasing is dropped for the rest
      // of the scan.
      config_ &= static_cast<uint8_t>(~kEraseScramblerMismatch);
    }
    if (!status_read(row, kFirstOn, " Scan Block_00_On_Error") ||
        !status_read(last, kLastOn, " Scan Block_FF_On_Error"))
      return false;
  }
  for (uint32_t i = 0; i < kBlocksPerGroup; ++i) {
    if (!verdict(ce, ch, group, i))
      return false;
  }
  return true;
}

bool Scan::scan_chip(uint8_t ce, uint8_t ch) {
  request_.map->counters[ce * geometry_.ch_count + ch] = 0;
  failure_.at("chip " + std::to_string(ce * geometry_.ch_count + ch));
  const uint32_t groups = geometry_.entries / kEntriesPerGroup;
  const uint64_t chip = uint32_t{ce} * geometry_.ch_count + ch;
  for (uint32_t group = 0; group < groups; ++group) {
    if (!scan_group(ce, ch, group))
      return false;
    // Progress is counted in blocks. With 2 chips of 8 groups, finishing group 3 of chip 1 reports
    // (1 * 8 + 4) * 512 = 6144 of 8192.
    platform::progress::report("scan", "blocks", (chip * groups + group + 1) * kBlocksPerGroup,
                               uint64_t{geometry_.chips} * groups * kBlocksPerGroup);
  }
  record("ChipAddress: 0x%08x, Bad Block Count: %d\n", uint32_t{ce} << 28 | uint32_t{ch} << 24,
         request_.map->counters[ce * geometry_.ch_count + ch]);
  return true;
}

bool Scan::start() {
  // The value read here is what finish and the BB_INFO writes restore. A failed read returns
  // before finish, with no register changed yet.
  const auto saved = commands::read_register_byte(vendor_, handle_, mode::kEncryptionRegister, true,
                                                  " Retry Read Encryption Register");
  if (!saved)
    return false;
  saved_ = *saved;
  debugf(scan_only() ? "Chip_%X, REG_%X=(%X), NO Change Encryption" : "Chip_%X, REG_%X=(%X)",
         kControllerTag, mode::kEncryptionRegister, saved_);
  return true;
}

int32_t Scan::finish(int32_t result) {
  // Scan-only never changed the scrambler, so only the other modes restore it; a failed restore
  // fails the scan.
  if (!scan_only() && !retry(" Retry Write Original Encryption Value", false, [&] {
        return commands::write_register_byte(vendor_, handle_, mode::kEncryptionRegister, saved_);
      }))
    result = 0;
  if (recording_) {
    // The geometry line is appended last, then the whole record is written to the folder as one
    // file.
    record("CE: %d, CH: %d, Entry: %d\n", geometry_.ce_count, geometry_.ch_count,
           geometry_.entries);
    const std::string path = request_.record_folder + "/" + kRecordFileName;
    if (!dumps::write_record_file(
            path, std::span(reinterpret_cast<const uint8_t*>(record_.data()), record_.size()))) {
      failure_.fail(commands::OutcomeKind::kDeviceError, "cannot write " + path);
      result = 0;
    }
  }
  // Turns off the TLC test mode that run turned on; a failure here fails the scan.
  if (tlc() && scan_only()) {
    debug("@@ EE, F2, 00");
    TestCommandBlock block{};
    block.opcode[0] = 0xEE;
    block.opcode[1] = 0xF2;
    block.value32 = uint32_t{kTlcTestOff} << 24;
    if (!vendor_.TestCommandRead(handle_, 0, 0, block, nullptr))
      result = 0;
  }
  // The last, partly filled BB_INFO page is stored only after a successful scan.
  if (collecting() && result == 1 && !flush_bb_info())
    result = 0;
  return result;
}

int32_t Scan::run() {
  UFDBlockMap& map = *request_.map;
  geometry_.ce_count = map.ceCount;
  geometry_.ch_count = map.chCount;
  // The high 16 bits of entries carry the extended block count and are cleared in the caller's
  // map. For example, 0x00100200 leaves extended 0x10 and entries 0x200.
  geometry_.extended = map.entries >> 16;
  map.entries &= 0xFFFF;
  geometry_.entries = map.entries;
  geometry_.chips =
      (config_ & kFirstChipOnly) ? 1 : uint32_t{geometry_.ce_count} * geometry_.ch_count;
  if (!start())
    return 0;
  read_flash_type();
  if (tlc() && scan_only()) {
    debug("@@ EE, F2, 01");
    TestCommandBlock block{};
    block.opcode[0] = 0xEE;
    block.opcode[1] = 0xF2;
    block.value32 = uint32_t{kTlcTestOn} << 24;
    vendor_.TestCommandRead(handle_, 0, 0, block, nullptr);
  }
  if (!set_page_code())
    return finish(0);
  recording_ = (config_ & kWriteRecordFile) && !request_.record_folder.empty();
  platform::progress::report(
      "scan", "blocks", 0,
      uint64_t{geometry_.chips} * (geometry_.entries / kEntriesPerGroup) * kBlocksPerGroup);
  for (uint32_t c = 0; c < geometry_.chips; ++c) {
    // Chip c maps to CE c / ch_count and CH c % ch_count: with 2 channels, c 3 is CE 1, CH 1.
    if (!scan_chip(static_cast<uint8_t>(c / geometry_.ch_count),
                   static_cast<uint8_t>(c % geometry_.ch_count)))
      return finish(0);
  }
  return finish(1);
}

}  // namespace

std::string scan_geometry_error(const UFDBlockMap* map, uint16_t pages_per_block) {
  if (map == nullptr)
    return "no block map";
  if (pages_per_block == 0)
    return "pages per block is 0";
  if (map->ceCount == 0 || map->ceCount > kMaxCe || map->chCount == 0 || map->chCount > kMaxCh)
    return "CE and CH counts must be 1 to 4";
  const uint32_t entries = map->entries & 0xFFFF;
  if (entries % kEntriesPerGroup != 0)
    return "entries must be a multiple of 64";
  // Example: 0x1000 entries are 32768 blocks. At 512 pages that is exactly 2^24 pages, the most
  // allowed, and the last row page, 0xFFFFFF, still fits.
  if (uint64_t{entries} * 8 * pages_per_block > kRowPageBits)
    return "row addresses of this geometry do not fit in 24 bits";
  for (uint8_t ce = 0; ce < map->ceCount; ++ce) {
    for (uint8_t ch = 0; ch < map->chCount; ++ch) {
      // Each chip's bitmap must reach its last entry byte, so no map bit outside it is touched.
      if (entries != 0 && block_map_byte(map, ce, ch, entries - 1) == nullptr)
        return "a chip's bitmap is smaller than the map's entries";
    }
  }
  return {};
}

commands::Outcome scan_flash_block(CVCommCMDControl& vendor, Handle handle,
                                   const ScanRequest& request) {
  Scan scan(vendor, handle, request);
  return scan.outcome(scan.run());
}

}  // namespace osprey::nand
