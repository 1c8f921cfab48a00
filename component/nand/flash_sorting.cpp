/*
 * Sorts every chip of a job into good and bad blocks by ECC checks, in MLC or TLC form. The MLC
 * sort erases the non-gap blocks, fills the main FIFO with random data, programs each LUN 0 VB
 * with MLCVBWrite, then runs CheckBlockECC on every block. The TLC sort tests SLC VBs per chip-LUN
 * with TestBlockECC until a goal is met and keeps three good VBs per chip-LUN. It latches them
 * into registers, copies SLC to TLC from just past the shortest SLC region, and checks the
 * remaining blocks in TLC mode. Both share the bad count, the read-failure limit, the map updates
 * and the optional record.
 */
#include "component/nand/flash_sorting.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "component/commands/method_modes.h"
#include "component/commands/register_read.h"
#include "component/dumps/failure_dump.h"
#include "component/nand/block_ecc.h"
#include "component/nand/flash_parts.h"
#include "component/nand/ufd_block_map.h"
#include "platform/progress/progress.h"

namespace osprey::nand {
namespace {

namespace mode = commands::mode;
using platform::progress::StepCount;
using platform::trace::debug;
using platform::trace::debugf;

constexpr uint8_t kFillMainFifo = 0x86;
constexpr uint8_t kMlcVbWrite = 0x88;
constexpr uint8_t kSetThreeSlcVb = 0x82;
constexpr uint8_t kCopySlcToTlc = 0x84;
constexpr uint32_t kMainFifoBytes = 0x8000;
constexpr uint32_t kMaxReadFailures = 10;
constexpr uint32_t kVbsPerChipLun = 3;
constexpr uint16_t kVbListRegister = 0x6900;
constexpr size_t kMaxChips = kMaxCe * 2;  // sorting serves at most two channels

class Sorting {
 public:
  explicit Sorting(const ProductionJob& job)
      : job_(job), info_(*job.info), map_(*job.map), layout_(chip_layout(*job.info)) {}

  int32_t mlc();
  int32_t tlc();
  commands::Outcome outcome(int32_t result) const { return failure_.outcome(result); }

 private:
  using Check = int (*)(const ProductionJob&, uint8_t, uint8_t, uint8_t, uint16_t, uint8_t*);
  enum class Verdict { kGood, kBad, kTooManyReadFailures };
  struct Outcome {
    Verdict verdict;
    uint8_t out;
  };

  void start(const char* title);
  // Appends only while recording; a line over 127 characters is cut, and a formatting error adds
  // nothing.
  void record(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint32_t row(uint8_t ce, uint8_t ch, uint32_t block) const {
    return row_address(ce, ch, block, job_.pages_per_block);
  }
  template <typename Each>
  bool each_chip(Each each);
  bool erase_all();
  bool fill_fifo();
  bool for_each_vb(uint32_t from, const char* fail_text, uint8_t command);
  Outcome check(Check check, uint8_t ce, uint8_t ch, uint8_t check_mode, uint32_t block,
                const char* line, uint32_t taken_block);
  bool slc_pass(bool lun1, uint32_t first_target, uint32_t target);
  bool latch_vbs();
  bool tlc_skipped(size_t chip, uint32_t block, uint32_t start) const;
  uint64_t chip_count() const { return uint64_t{map_.ceCount} * map_.chCount; }
  // Blocks checked outside the gap; e.g. 2 CEs, 2 CHs, span 2048 and a 48-block gap give 4 * 2000
  // = 8000.
  uint64_t blocks_in_use() const {
    return chip_count() * (layout_.span - (layout_.gap_end - layout_.gap_start));
  }
  int32_t finish(bool done);

  const ProductionJob& job_;
  const UFDFlashInfo& info_;
  UFDBlockMap& map_;
  const ChipLayout layout_;
  bool recording_ = false;
  std::string record_;
  uint32_t bad_ = 0;
  uint32_t read_failures_ = 0;
  // TLC sorting: where each chip's SLC VBs end, per LUN, and the VB list.
  std::array<std::array<uint32_t, 2>, kMaxChips> slc_end_{};
  // The smallest SLC end over all chip-LUNs, counted from its LUN's first block; TLC copying and
  // checking start just past it.
  uint32_t min_slc_end_ = std::numeric_limits<uint32_t>::max();
  std::vector<uint16_t> vb_list_;
  // Good VBs stored in vb_list_ across both passes; the TLC sort needs it to reach the list's
  // size.
  uint32_t vbs_taken_ = 0;
  // Keeps counting across both SLC passes, so LUN 1 chip-LUNs are numbered after all LUN 0 ones.
  uint32_t chip_luns_done_ = 0;
  commands::StepFailure failure_{"sorting"};
};

void Sorting::record(const char* format, ...) {
  if (!recording_)
    return;
  char line[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0)
    record_.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

void Sorting::start(const char* title) {
  // Recording needs both the dump flag and a dump folder; otherwise record does nothing and finish
  // writes no file.
  recording_ = (info_.flags & kFlagDump) && !job_.dump_folder.empty();
  debugf(title, job_.index);
  debugf("ECC Limit,  MLC=0x%02X, TLC=0x%02X", info_byte(info_, kMlcEccLimitByte),
         info_byte(info_, kTlcEccLimitByte));
}

template <typename Each>
bool Sorting::each_chip(Each each) {
  for (uint8_t ce = 0; ce < map_.ceCount; ++ce) {
    for (uint8_t ch = 0; ch < map_.chCount; ++ch) {
      // Chips are visited CE by CE with channels inside, and each is named ce * chCount + ch in a
      // failure; the first false stops the walk.
      failure_.at("chip " + std::to_string(ce * map_.chCount + ch));
      if (!each(ce, ch))
        return false;
    }
  }
  return true;
}

bool Sorting::erase_all() {
  StepCount progress("erase", "blocks", blocks_in_use());
  return each_chip([&](uint8_t ce, uint8_t ch) {
    debug("**Erase Block");
    for (uint32_t block = 0; block < layout_.span; ++block) {
      if (layout_.in_gap(block))
        continue;
      // A block the scan found bad may not erase at all; its check marks it.
      if (get_block_bit(&map_, ce, ch, block / 8, static_cast<uint8_t>(block % 8)) != 1 &&
          !erase_block(job_, row(ce, ch, block), "Erase Block Fail"))
        return false;
      progress.advance();
    }
    return true;
  });
}

bool Sorting::fill_fifo() {
  const std::vector<uint8_t> data = random_bytes(kMainFifoBytes);
  return with_retries("Fill Main FIFO Fail", [&] {
    return job_.vendor.FillMainFIFO(job_.handle, kFillMainFifo, kMainFifoBytes, data.data()) != 0;
  });
}

bool Sorting::for_each_vb(uint32_t from, const char* fail_text, uint8_t command) {
  // Both commands take the LUN 1 start and the VB's first block, each cut to 16 bits.
  const auto offset = static_cast<uint16_t>(layout_.lun1_start);
  const uint32_t planes = info_.planeNumber;
  // One step per VB, ceil((lun0_end - from) / planes); e.g. lun0_end 1000, from 3 and 2 planes
  // give 499, and none when from is past lun0_end.
  StepCount progress(command == kMlcVbWrite ? "program" : "copy", "VBs",
                     from < layout_.lun0_end ? (layout_.lun0_end - from + planes - 1) / planes : 0);
  for (uint32_t d = from; d < layout_.lun0_end; d += planes) {
    const auto block = static_cast<uint16_t>(d);
    if (!with_retries(fail_text, [&] {
          return (command == kMlcVbWrite
                      ? job_.vendor.MLCVBWrite(job_.handle, kMlcVbWrite, block, offset)
                      : job_.vendor.CopySLCToTLC(job_.handle, kCopySlcToTlc, 0, 0, block, 0,
                                                 offset)) != 0;
        }))
      return false;
    progress.advance();
  }
  return true;
}

Sorting::Outcome Sorting::check(Check check, uint8_t ce, uint8_t ch, uint8_t check_mode,
                                uint32_t block, const char* line, uint32_t taken_block) {
  uint8_t out = 0;
  const uint32_t at = row(ce, ch, block);
  const bool good = check(job_, ce, ch, check_mode, static_cast<uint16_t>(block), &out) != 0;
  if (!good) {
    ++bad_;
    if (out == kMarkFailed) {
      // The flash does not say this block is bad: the map must.
      for (uint32_t b : {taken_block, block}) {
        set_block_bit(&map_, ce, ch, b / 8, static_cast<uint8_t>(b % 8), 1);
        debugf(" SetUFDBlockMap at Entry %X, %X, %X, %X", ce, ch, b / 8, b % 8);
        if (taken_block == block)
          break;
      }
    } else if (out == kEccReadFailed) {
      ++read_failures_;
    }
  }
  record(line, job_.index, at, out);
  // The eleventh read failure and every later check give kTooManyReadFailures, which the callers
  // turn into an abort.
  if (read_failures_ > kMaxReadFailures)
    return {Verdict::kTooManyReadFailures, out};
  return {good ? Verdict::kGood : Verdict::kBad, out};
}

int32_t Sorting::finish(bool done) {
  debugf("@@ Total Mark Bad Count = %d", bad_);
  map_.counters[0] = bad_;
  record("Total Bad Block Count = 0x%X\n", bad_);
  if (recording_) {
    const std::string path = job_.dump_folder + "/" + kSortingRecordName;
    if (!dumps::write_record_file(
            path, std::span(reinterpret_cast<const uint8_t*>(record_.data()), record_.size()))) {
      // A record that cannot be written fails the step even when every check completed.
      failure_.fail(commands::OutcomeKind::kDeviceError, "cannot write " + path);
      return 0;
    }
  }
  return done ? 1 : 0;
}

int32_t Sorting::mlc() {
  start("Do MLC Flash Sorting => %d");
  // Setting the flag makes CheckBlockECC write bad block marks for this job, whatever the flags
  // were before.
  job_.info->flags |= kFlagMarkBad;
  if (!erase_all() || !fill_fifo())
    return finish(false);
  debugf("**Lun_Offset=0x%08X", layout_.lun1_start);
  if (!for_each_vb(0, "MLCVB Write Fail", kMlcVbWrite))
    return finish(false);
  StepCount progress("check", "blocks", blocks_in_use());
  const bool done = each_chip([&](uint8_t ce, uint8_t ch) {
    record("SLC: CE %d, CH %d\n", ce, ch);
    for (uint32_t block = 0; block < layout_.span; ++block) {
      if (layout_.in_gap(block))
        continue;
      const Outcome outcome = check(CheckBlockECC, ce, ch, kCheckMlc, block,
                                    "MLC, Path%d, Addr=0x%08X, ECC=0x%02X\n", block);
      progress.advance();
      if (outcome.verdict == Verdict::kTooManyReadFailures)
        return false;
      if (outcome.verdict == Verdict::kGood)
        debugf("MLC, Path%d, Addr=0x%08X, ECC=0x%02X", job_.index, row(ce, ch, block), outcome.out);
    }
    return true;
  });
  return finish(done);
}

bool Sorting::slc_pass(bool lun1, uint32_t first_target, uint32_t target) {
  const uint32_t from = lun1 ? layout_.lun1_start : 0;
  const uint32_t end = lun1 ? layout_.span : layout_.lun0_end;
  const uint32_t lun = lun1 ? 1 : 0;
  // A VB is good only when every plane passes; e.g. 2 planes need mask 0b11, and a partial group
  // at the range's end never matches.
  const uint32_t good_mask = (1u << info_.planeNumber) - 1;
  const size_t chip_luns = size_t{map_.ceCount} * map_.chCount * (layout_.two_luns ? 2 : 1);
  // A chip tests about its goal's VBs; the estimate is mended as each chip ends.
  const auto estimate = [&](uint32_t goal) {
    // A chip's expected block count is goal * planes, capped at the LUN range; e.g. goal 99 with 2
    // planes estimates 198.
    return std::min<uint64_t>(uint64_t{goal} * info_.planeNumber, end - from);
  };
  StepCount progress(
      lun1 ? "SLC test LUN 1" : "SLC test LUN 0", "blocks",
      estimate(lun1 ? target : first_target) + (chip_count() - 1) * estimate(target));
  return each_chip([&](uint8_t ce, uint8_t ch) {
    record(lun1 ? "SLC of Lun 1: CE %d, CH %d\n" : "SLC of Lun 0: CE %d, CH %d\n", ce, ch);
    // Only chip 0's LUN 0 seeks first_target; every other chip-LUN seeks target.
    const uint32_t goal = (!lun1 && ce == 0 && ch == 0) ? first_target : target;
    const uint32_t chip_lun = chip_luns_done_++;
    const uint64_t done_before = progress.done();
    uint32_t taken = 0;
    // The table count is reused as each chip-LUN's tally of good VBs.
    job_.table->count = 0;
    uint32_t d = from;
    for (; d < end; d += info_.planeNumber) {
      uint32_t mask = 0;
      for (uint32_t p = 0; p < info_.planeNumber && d + p < end; ++p) {
        const Outcome outcome = check(TestBlockECC, ce, ch, kCheckMlc, d + p,
                                      "SLC, Path%d, Addr=0x%08X, ECC=0x%02X\n", d);
        progress.advance();
        if (outcome.verdict == Verdict::kTooManyReadFailures)
          return false;
        if (outcome.verdict == Verdict::kGood)
          mask |= 1u << p;
      }
      if (mask != good_mask)
        continue;
      ++job_.table->count;
      debugf(lun1 ? "Test SLC of Lun_1 OK, VB_Item=%d, Address=0x%08X"
                  : "Test SLC of Lun_0 OK, VB_Item=%d, Address=0x%08X",
             job_.table->count, row(ce, ch, d));
      if (taken < kVbsPerChipLun) {
        // Slots are grouped by rank: all chip-LUNs' first VBs, then the second ones. For example,
        // with 4 chip-LUNs, chip-LUN 1's third VB goes to index 1 + 2 * 4 = 9.
        const size_t at = chip_lun + taken * chip_luns;
        vb_list_[at] = static_cast<uint16_t>(d);
        debugf("VB_LFT[%d]=%04X", static_cast<int>(at), d);
        ++taken;
        ++vbs_taken_;
      }
      // Breaking leaves d at the VB that met the goal, so the SLC region ends at its first block;
      // a chip that never meets the goal ends at the range's end.
      if (job_.table->count >= goal)
        break;
    }
    // The chip's estimate is replaced by the blocks it really checked, so the total stays exact
    // for the chips still to come.
    progress.set_total(progress.total() - estimate(goal) + (progress.done() - done_before));
    // Chips are indexed ce * 2 + ch, matching kMaxChips' two channels per CE.
    const size_t chip = size_t{ce} * 2 + ch;
    slc_end_[chip][lun] = d;
    debugf(lun1 ? "SLC End at CE%d, CH%d, Lun 1, Block 0x%08X"
                : "SLC End at CE%d, CH%d, Lun 0, Block 0x%08X",
           ce, ch, d);
    // d - from measures the SLC region from its LUN's first block, so LUN 0 and LUN 1 regions are
    // compared alike.
    if (d - from < min_slc_end_) {
      min_slc_end_ = d - from;
      debugf("Minmun SLC End at CE%d, CH%d, Block 0x%08X", ce, ch, min_slc_end_);
    }
    return true;
  });
}

bool Sorting::latch_vbs() {
  for (size_t w = 0; w < vb_list_.size(); ++w) {
    // Each entry takes two registers, high byte first; e.g. entry 3 goes to 0x6906 and 0x6907.
    const uint16_t reg = static_cast<uint16_t>(kVbListRegister + 2 * w);
    for (const auto& [address_byte, value_byte] :
         {std::pair{reg, static_cast<uint8_t>(vb_list_[w] >> 8)},
          std::pair{static_cast<uint16_t>(reg + 1), static_cast<uint8_t>(vb_list_[w])}}) {
      // Plain copies: clang 14 cannot capture structured bindings.
      const uint16_t address = address_byte;
      const uint8_t value = value_byte;
      if (!with_retries(" Retry Write VB_LFT Register", [&] {
            return commands::write_register_byte(job_.vendor, job_.handle, address, value) != 0;
          }))
        return false;
    }
  }
  return with_retries("Set Three SLC VB Fail",
                      [&] { return job_.vendor.SetThreeSLCVB(job_.handle, kSetThreeSlcVb) != 0; });
}

bool Sorting::tlc_skipped(size_t chip, uint32_t h, uint32_t start) const {
  const uint32_t planes = info_.planeNumber;
  const bool two = layout_.two_luns;
  // A block is skipped if it lies in the gap, in the first start blocks of LUN 1, or inside this
  // chip's SLC region of either LUN including the VB that met the goal. The SLC ends are block
  // numbers, so chips whose SLC ran longer lose more blocks.
  return (two && layout_.in_gap(h)) ||
         (two && h >= layout_.lun1_start && h - layout_.lun1_start < start) ||
         h < slc_end_[chip][0] + planes ||
         (two && h > layout_.lun1_start && h < slc_end_[chip][1] + planes);
}

int32_t Sorting::tlc() {
  start("Do TLC Flash Sorting => %d");
  const uint32_t planes = info_.planeNumber;
  const uint32_t dies = layout_.two_luns ? 2 : 1;
  // Blocks the drive keeps for its own use; none left means no items.
  const uint64_t used = uint64_t{dies} * layout_.lun0_end;
  // Blocks kept aside are planes times the free and log groups plus five; e.g. 2 planes with 10
  // and 20 groups keep 70.
  const uint64_t kept = uint64_t{planes} * (info_.freeBlockGroups + info_.logBlockGroups + 5u);
  // The count is floored at zero before scaling by chips, so a LUN no larger than the kept blocks
  // gives q 0.
  const uint64_t q = (used > kept ? used - kept : 0) * map_.chCount * map_.ceCount;
  uint32_t first_target = 0, target = 0;
  // For example, q 20480 with 2 planes gives (10 + 1) * 2 + 111 = 133 on even-partner types, and
  // 10 + 105 = 115 otherwise.
  if (even_partner(info_.baseFlashType) && planes == 2) {
    first_target = static_cast<uint32_t>((q / (planes * 1024) + 1) * 2 + 111);
    target = 104;
  } else {
    first_target = static_cast<uint32_t>(q / (planes * 1024) + 105);
    target = 99;
  }
  debugf("ItemCount0=%d, ItemCount=%d", first_target, target);
  job_.info->flags |= kFlagMarkBad;
  const size_t chip_luns = size_t{map_.ceCount} * map_.chCount * dies;
  vb_list_.assign(kVbsPerChipLun * chip_luns, 0);

  if (!slc_pass(false, first_target, target))
    return finish(false);
  // LUN 1 is tested only on two-LUN layouts, with target as the goal on every chip.
  if (layout_.two_luns && !slc_pass(true, target, target))
    return finish(false);
  if (vbs_taken_ < vb_list_.size()) {
    debugf("FAIL, Only Get %d SLC Good Block", vbs_taken_);
    failure_.fail(commands::OutcomeKind::kVerifyFailed,
                  "only " + std::to_string(vbs_taken_) + " of " + std::to_string(vb_list_.size()) +
                      " SLC VBs proved good");
    return finish(false);
  }
  if (!latch_vbs())
    return finish(false);
  job_.table->count = 0;
  // start is one VB past the shortest SLC region, counted in blocks from a LUN's start.
  const uint32_t start = min_slc_end_ + planes;
  debugf("Lun_Offset=0x%08X", layout_.lun1_start);
  if (!for_each_vb(start, "Copy SLC to TLC Fail", kCopySlcToTlc))
    return finish(false);
  uint64_t tlc_blocks = 0;
  // Counted with the same skip rule as the loop below, so the progress total matches the checks
  // made.
  each_chip([&](uint8_t ce, uint8_t ch) {
    for (uint32_t h = start; h < layout_.span; ++h)
      tlc_blocks += tlc_skipped(size_t{ce} * 2 + ch, h, start) ? 0 : 1;
    return true;
  });
  StepCount progress("TLC check", "blocks", tlc_blocks);
  const bool done = each_chip([&](uint8_t ce, uint8_t ch) {
    record("TLC: CE %d, CH %d\n", ce, ch);
    for (uint32_t h = start; h < layout_.span; ++h) {
      if (tlc_skipped(size_t{ce} * 2 + ch, h, start))
        continue;
      const Outcome outcome =
          check(CheckBlockECC, ce, ch, kCheckTlc, h, "TLC, Path%d, Addr=0x%08X, ECC=0x%02X\n", h);
      progress.advance();
      if (outcome.verdict == Verdict::kTooManyReadFailures)
        return false;
      if (outcome.verdict == Verdict::kGood)
        debugf("TLC OK, Path%d, Addr=0x%08X, ECC=0x%02X", job_.index, row(ce, ch, h), outcome.out);
    }
    return true;
  });
  return finish(done);
}

}  // namespace

commands::Outcome DoMLCFlashSorting(const ProductionJob& job) {
  Sorting sorting(job);
  return sorting.outcome(sorting.mlc());
}

commands::Outcome DoTLCFlashSorting(const ProductionJob& job) {
  Sorting sorting(job);
  return sorting.outcome(sorting.tlc());
}

}  // namespace osprey::nand
