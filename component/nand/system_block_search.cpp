/*
 * Searches each chip's block map for free blocks to hold system data and proves them with the
 * stress test. walk scans bitmap bytes CE by CE and CH by CH, splits each byte into units of one,
 * two or four bits, and tests the blocks of clear units, or of set bits in the bad-block retry. A
 * Family decides which bits of a unit are tested, whether tested blocks are marked taken and
 * counted, and how too many failures end the search. run chooses per-chip pairs, one-plane singles
 * with a bad-block fallback, or quads or pairs by plane count. The failure count accumulates over
 * every walk of one Search.
 */
#include "component/nand/system_block_search.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "component/dumps/failure_dump.h"
#include "component/nand/block_stress_test.h"
#include "component/nand/flash_parts.h"
#include "component/nand/ufd_block_map.h"
#include "platform/progress/progress.h"

namespace osprey::nand {
namespace {

using platform::trace::debug;
using platform::trace::debugf;

// Limited families stop once failures pass this count, that is, on the eleventh.
constexpr uint32_t kMaxFailures = 10;
// Caps the scanned area: with 256 pages a block, 65536 / 256 / 8 gives 32 bitmap bytes, or 256
// blocks.
constexpr uint32_t kAreaCap = 65536;
// Record bytes where chip_pairs leaves the CH and CE at which too many failures stopped it.
constexpr size_t kInfoStopCh = 7, kInfoStopCe = 8;

// Free and taken look at single bits (clear and set respectively); pairs and quads look at clear
// two- and four-bit units.
enum class Candidates { kFree, kTaken, kPairs, kQuads };
enum class OnTooMany { kNoLimit, kTraceAndFail, kFailQuietly };

struct Family {
  const char* entry;
  Candidates candidates;
  std::vector<std::pair<uint8_t, const char*>> tests;  // bit within the unit, pass tag
  // On even-partner flash only the tests flagged true run: kPairs then tests only the first block
  // of a pair, and kQuads the first and third.
  std::vector<bool> even_only;                         // per test: kept for even-partner types
  bool marks;                                          // bit and counter of each tested block
  OnTooMany on_too_many;
  const char* not_found;
  bool sets_not_found_flag;
};

const Family kSingle{"F1BFT(%d)",
                     Candidates::kFree,
                     {{0, "F1B0"}},
                     {true},
                     true,
                     OnTooMany::kTraceAndFail,
                     " @@ Find Good Block Fail",
                     true};
// Bad blocks are neither marked again nor counted, and failures never stop this family.
const Family kBad{"FBBFT(%d)",         Candidates::kTaken,         {{0, "FBB0"}}, {true}, false,
                  OnTooMany::kNoLimit, " @@ Find Good Block Fail", true};
const Family kPairs{
    "FPBFT(%d)", Candidates::kPairs,       {{0, "FpB0"}, {1, "FpB1"}}, {true, false},
    true,        OnTooMany::kTraceAndFail, " @@ No Good Pair Find.",   false};
// Tests run in the order listed, so a quad's blocks are tried as 0, 2, 1, 3.
const Family kQuads{"FQBFT(%d)",
                    Candidates::kQuads,
                    {{0, "FqB0"}, {2, "FqB2"}, {1, "FqB1"}, {3, "FqB3"}},
                    {true, true, false, false},
                    true,
                    OnTooMany::kFailQuietly,
                    " @@ No Good Quadri- Find.",
                    false};
// Used only by chip_pairs, which passes it to test_unit and never reaches a not-found trace.
const Family kChipPairs{"FPTB(%d)",
                        Candidates::kPairs,
                        {{0, "FpB1"}, {1, "FpB2"}},
                        {true, false},
                        true,
                        OnTooMany::kFailQuietly,
                        nullptr,
                        false};

uint8_t unit_bits(Candidates c) {
  // walk steps through a byte by this width, giving 8, 4 or 2 units a byte.
  return c == Candidates::kQuads ? 4 : c == Candidates::kPairs ? 2 : 1;
}

// Holds the job's record and map by reference and writes into both; found_before_ and wanted_ only
// feed the progress report.
class Search {
 public:
  explicit Search(const ProductionJob& job) : job_(job), info_(*job.info), map_(*job.map) {}

  int32_t run();

 private:
  enum class Step { kGoOn, kFound, kStop };
  uint32_t limit(bool entries_too) const;
  bool table_full(uint32_t target) const { return job_.table->count >= target; }
  Step test_unit(const Family& f, uint8_t ce, uint8_t ch, uint32_t byte, uint8_t first,
                 uint32_t target);
  int32_t walk(const Family& f, uint32_t target);
  int32_t chip_pairs(uint32_t target);
  int32_t one_plane();
  // Blocks found so far of those wanted, over every chip the search fills.
  void show_progress() const {
    platform::progress::report("search", "blocks found", found_before_ + job_.table->count,
                               wanted_);
  }

  const ProductionJob& job_;
  UFDFlashInfo& info_;
  UFDBlockMap& map_;
  uint32_t failures_ = 0;
  uint64_t found_before_ = 0, wanted_ = 0;
};

uint32_t Search::limit(bool entries_too) const {
  const uint32_t ppb = job_.pages_per_block;
  // Bitmap bytes scanned per chip: 16384 search pages at 256 pages a block give 8 bytes, under the
  // cap of 32. Single-block walks are also held to the map's entry count.
  uint32_t byte_limit = std::min(info_.systemSearchPages / ppb / 8, kAreaCap / ppb / 8);
  if (entries_too)
    byte_limit = std::min(byte_limit, map_.entries & 0xFFFF);
  return byte_limit;
}

Search::Step Search::test_unit(const Family& f, uint8_t ce, uint8_t ch, uint32_t byte,
                               uint8_t first, uint32_t target) {
  const bool even_only = even_partner(info_.baseFlashType);
  for (size_t t = 0; t < f.tests.size(); ++t) {
    if (even_only && !f.even_only[t])
      continue;
    const auto bit = static_cast<uint8_t>(first + f.tests[t].first);
    if (BlockStressTest(job_.vendor, job_.handle, job_.index, job_.pages_per_block,
                        {ce, ch, byte, bit}, info_)) {
      // Appends at count. walk returns before any test when the table is already full, and each
      // append is followed by a target check, so the table needs exactly target entries.
      UFDBlockEntry& entry = job_.table->entries[job_.table->count++];
      entry.ch = ch;
      entry.ce = ce;
      entry.byteIndex = byte;
      entry.bitIndex = bit;
      char text[80];
      std::snprintf(text, sizeof text, "%s(Path%d, CE%d, CH%d, %u, %d)=>BLK%u", f.tests[t].second,
                    job_.index, ce, ch, byte, bit, job_.table->count);
      debug(text);
    } else {
      ++failures_;
    }
    show_progress();
    // The block is marked and counted whether it passed or failed, so later walks of free units
    // skip it.
    if (f.marks) {
      set_block_bit(&map_, ce, ch, byte, bit, 1);
      ++map_.counters[ce * map_.chCount + ch];
    }
    if (failures_ > kMaxFailures && f.on_too_many != OnTooMany::kNoLimit) {
      if (f.on_too_many == OnTooMany::kTraceAndFail)
        debug(" @@ Stress Test Fail 10 Blocks");
      return Step::kStop;
    }
    if (table_full(target))
      return Step::kFound;
  }
  return Step::kGoOn;
}

int32_t Search::walk(const Family& f, uint32_t target) {
  debugf(f.entry, job_.index);
  if (table_full(target))
    return 1;  // nothing to add: never write past the caller's table
  found_before_ = 0;
  wanted_ = target;
  show_progress();
  const bool single = f.candidates == Candidates::kFree || f.candidates == Candidates::kTaken;
  uint32_t byte_limit = limit(single);
  // In one-plane mode the second kSingle walk starts with the two blocks already found, and then
  // scans every bitmap byte of the map's entries instead of the search-area limit.
  if (&f == &kSingle && job_.table->count == 2)
    byte_limit = map_.entries & 0xFFFF;
  debugf(single ? "Block Limit = %d Entry" : "Block Limit = %d", byte_limit);
  // The chip count comes from the record: never beyond the map's chips.
  const uint32_t chips = std::min<uint32_t>(info_.chipCount, uint32_t{map_.ceCount} * map_.chCount);
  if (chips != 0) {
    // Example: 4 chips on 2 channels give last CE 1 and last CH 1, so all four chips are visited.
    const uint32_t last_ce = (chips - 1) / map_.chCount, last_ch = (chips - 1) % map_.chCount;
    const uint8_t width = unit_bits(f.candidates);
    const uint8_t unit_mask = static_cast<uint8_t>((1u << width) - 1);
    for (uint8_t ce = 0; ce <= last_ce; ++ce) {
      for (uint8_t ch = 0; ch <= last_ch; ++ch) {
        for (uint32_t byte = 0; byte < byte_limit; ++byte) {
          const uint8_t value = get_block_byte(&map_, ce, ch, byte);
          if (f.candidates == Candidates::kQuads)
            debugf("GetUFDBlockMapByByte = %02x", value);
          for (uint8_t first = 0; first < 8; first = static_cast<uint8_t>(first + width)) {
            const uint8_t unit = static_cast<uint8_t>(value >> first & unit_mask);
            // A byte 0x0C walked as pairs has units 0, 3, 0, 0, so the pairs at bits 0, 4 and 6
            // are tested.
            const bool candidate =
                f.candidates == Candidates::kTaken ? unit == unit_mask : unit == 0;
            if (!candidate)
              continue;
            const Step step = test_unit(f, ce, ch, byte, first, target);
            if (step == Step::kFound)
              return 1;
            if (step == Step::kStop)
              return 0;
          }
        }
      }
    }
  }
  // Only a walk that ran out of candidates gets here; a stop on failures returns 0 without the
  // flag or the trace.
  if (f.sets_not_found_flag)
    info_.resultFlags |= kResultNotFound;
  debug(f.not_found);
  return 0;
}

// Fills target blocks for each chip in turn and resets the table count per chip, so the table ends
// holding the last chip's blocks. Progress counts target blocks for every chip already done.
int32_t Search::chip_pairs(uint32_t target) {
  debugf(kChipPairs.entry, job_.index);
  const uint32_t l = limit(false);
  debugf("Block Limit = %d", l);
  wanted_ = uint64_t{target} * map_.ceCount * map_.chCount;
  for (uint8_t ce = 0; ce < map_.ceCount; ++ce) {
    for (uint8_t ch = 0; ch < map_.chCount; ++ch) {
      job_.table->count = 0;
      found_before_ = uint64_t{target} * (uint32_t{ce} * map_.chCount + ch);
      show_progress();
      for (uint32_t byte = 0; byte < l && !table_full(target); ++byte) {
        const uint8_t value = get_block_byte(&map_, ce, ch, byte);
        for (uint8_t first = 0; first < 8 && !table_full(target); first += 2) {
          if ((value >> first & 0x03) != 0)
            continue;
          if (test_unit(kChipPairs, ce, ch, byte, first, target) == Step::kStop) {
            reinterpret_cast<uint8_t*>(&info_)[kInfoStopCh] = ch;
            reinterpret_cast<uint8_t*>(&info_)[kInfoStopCe] = ce;
            return 0;
          }
        }
      }
    }
  }
  return 1;
}

int32_t Search::one_plane() {
  const uint32_t target = 2u * info_.blockPairs;
  bool bad_blocks_used = false;
  // First two single blocks are sought. When that walk fails, blocks marked bad are tried, with
  // the bad-block mode flag raised only for the length of that walk.
  if (!walk(kSingle, 2)) {
    job_.table->count = 0;
    info_.resultFlags |= kResultBadBlockMode;
    const int32_t found = walk(kBad, 2);
    info_.resultFlags &= ~kResultBadBlockMode;
    if (!found)
      return 0;
    bad_blocks_used = true;
  }
  if (!walk(kSingle, target)) {
    info_.resultFlags &= ~kResultNotFound;
    return 0;
  }
  UFDBlockEntry* e = job_.table->entries;
  const uint32_t count = job_.table->count;
  const auto block_of = [](const UFDBlockEntry& entry) {
    return entry.byteIndex * 8 + entry.bitIndex;
  };
  // Entries 1 and 2 trade places when the third block lies past the search area or bad blocks were
  // used: with 256 pages a block, 8192 search pages and e[2] at block 40, 10240 > 8192 triggers
  // the swap.
  if (count > 2 && (uint64_t{job_.pages_per_block} * block_of(e[2]) > info_.systemSearchPages ||
                    bad_blocks_used)) {
    // Packed fields: swapped through copies, never by reference.
    const uint32_t byte = e[1].byteIndex;
    const uint8_t bit = e[1].bitIndex;
    e[1].byteIndex = e[2].byteIndex;
    e[1].bitIndex = e[2].bitIndex;
    e[2].byteIndex = byte;
    e[2].bitIndex = bit;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 4); ++i)
      debugf("FindISPAndCIS(%d), BLK[%d]=0x%08X", job_.index, i, block_of(e[i]));
  }
  return 1;
}

int32_t Search::run() {
  // Checked first because walks mark every tested block in the map.
  if (!chunk_pages(info_))
    return 0;  // a stress test could not run: refuse before any block is taken
  // A pair count of 0 is raised to 1 in the record and leads to per-chip pairs of 2 blocks each.
  if (info_.blockPairs == 0) {
    info_.blockPairs = 1;
    return chip_pairs(2);
  }
  if ((info_.flags & kFlagDump) && !job_.dump_folder.empty())
    write_block_map_dump(job_.dump_folder, map_, 0, false);
  if (info_.productionMode == kOnePlaneMode)
    return one_plane();
  // The target is two blocks per pair: 3 pairs ask for 6 blocks.
  return walk(info_.planeNumber == 4 ? kQuads : kPairs, 2u * info_.blockPairs);
}

}  // namespace

commands::Outcome find_system_blocks(const ProductionJob& job) {
  commands::StepFailure failure("system block search");
  // Computed before run, which changes a pair count of 0 to 1; in that case 2 blocks are wanted.
  const uint32_t wanted = job.info->blockPairs == 0 ? 2 : 2u * job.info->blockPairs;
  const int32_t result = Search(job).run();
  // Unless commands::failed_request() is set, a shortfall is reported as a verification failure
  // with the found and wanted counts.
  if (result != 1 && !commands::failed_request())
    failure.fail(commands::OutcomeKind::kVerifyFailed, "found " + std::to_string(job.table->count) +
                                                           " of " + std::to_string(wanted) +
                                                           " system blocks");
  return failure.outcome(result);
}

bool write_block_map_dump(const std::string& folder, const UFDBlockMap& map, int number,
                          bool halve_ce) {
  std::vector<uint8_t> bytes;
  // halve_ce keeps the first half of the CEs, rounded down: 3 CEs give 1.
  const uint8_t ces = halve_ce ? static_cast<uint8_t>(map.ceCount / 2) : map.ceCount;
  for (uint8_t ce = 0; ce < ces; ++ce) {
    for (uint8_t ch = 0; ch < map.chCount; ++ch) {
      for (uint32_t byte = 0; byte < (map.entries & 0xFFFF); ++byte)
        bytes.push_back(get_block_byte(&map, ce, ch, byte));
    }
  }
  char name[32];
  // The name starts with a slash and is appended to the folder as given; number 0 gives the
  // search's BlockMap_00.txt.
  std::snprintf(name, sizeof name, "/BlockMap_%02d.txt", number);
  const std::string path = folder + name;
  return dumps::write_record_file(path, bytes);
}

}  // namespace osprey::nand
