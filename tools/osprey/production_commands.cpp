/*
 * Implements "osprey sort" and "osprey find-system-blocks". Both parse the scan options plus their
 * own options, then prepare opens the map file, opens and identifies the drive, checks the flash
 * type and runs the same scan as "osprey scan". A UFDFlashInfo built from the scan's geometry and
 * the options is then handed to FindISPAndCISUseBlock through run_step. Sort uses the sorting
 * production mode, counts tested and over-limit blocks per chip from the component's sorting
 * record, and redraws the map from a fresh scan. The system block search reads the found entries
 * back from the block table, marks them on the map, and counts the tested blocks from how much
 * each per-chip counter changed.
 */
#include "tools/osprey/production_commands.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/nand/bad_block_scan.h"
#include "component/nand/flash_sorting.h"
#include "component/nand/flash_type.h"
#include "component/nand/production_job.h"
#include "component/nand/system_block_search.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/drive_scan.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/map_file.h"
#include "tools/osprey/number_argument.h"
#include "tools/osprey/progress_display.h"

namespace osprey::tool {
namespace {

// The flash record's values that are neither in the flash ID nor in the scan.
struct RecordOptions {
  std::string kind;  // sort: "mlc", "tlc" or empty (by the flash ID)
  // Thresholds that read_sort_record compares each block's ECC value against; only their low byte
  // goes into the flash record.
  DWORD ecc_limit = 0x20;
  DWORD tlc_ecc_limit = 0x30;
  DWORD spp = 8;
  DWORD log = 4;
  DWORD free = 4;
  DWORD bit_errors = 8;
  // Left empty, the mode is chosen in run_find_system_blocks_command from the plane count.
  std::optional<DWORD> mode;  // search: default 16 on one-plane flash, else 0
  DWORD pairs = 1;
  // Multiplied by the scan's pages per block to give systemSearchPages; the option table caps it
  // at 0xFFFF.
  DWORD search_blocks = 64;
  bool mark_bad = false;
};

// A numeric option: its flag, the RecordOptions member it sets through a pointer to member, and
// the largest value accepted.
struct NumberOption {
  const char* name;
  DWORD RecordOptions::*value;
  DWORD highest;
};

// --spp is in both tables, so sort and search read it the same way.
constexpr NumberOption kSortNumbers[] = {
    {"--ecc-limit", &RecordOptions::ecc_limit, 0xFF},
    {"--tlc-ecc-limit", &RecordOptions::tlc_ecc_limit, 0xFF},
    {"--spp", &RecordOptions::spp, 0xFF},
    {"--log", &RecordOptions::log, 0xFF},
    {"--free", &RecordOptions::free, 0xFF},
};

constexpr NumberOption kSearchNumbers[] = {
    {"--pairs", &RecordOptions::pairs, 0xFF},
    {"--search-blocks", &RecordOptions::search_blocks, 0xFFFF},
    {"--bit-errors", &RecordOptions::bit_errors, 0xFF},
    {"--spp", &RecordOptions::spp, 0xFF},
};

struct Parsed {
  ScanOptions scan;
  RecordOptions record;
};

// Parses the scan's options and those in `numbers`; `flag` reads the rest.
template <size_t N>
std::optional<Parsed> parse(
    const std::vector<std::string>& words, const NumberOption (&numbers)[N],
    const std::function<size_t(const std::vector<std::string>&, size_t, RecordOptions&)>& flag) {
  Parsed parsed;
  bool bad_value = false;
  std::optional<ScanOptions> scan =
      parse_scan_options(words, [&](const std::vector<std::string>& w, size_t at) -> size_t {
        // Number options are tried first. A matching name followed by another word uses 2 words
        // even when the value is bad; bad_value then fails the whole parse once the scan options
        // are read. A name with no word after it falls through to flag, whose return is passed on
        // as the count of words used.
        for (const NumberOption& option : numbers) {
          if (w[at] != option.name || at + 1 >= w.size())
            continue;
          const std::optional<DWORD> value = parse_number(w[at + 1]);
          if (!value || *value > option.highest)
            bad_value = true;
          else
            parsed.record.*(option.value) = *value;
          return 2;
        }
        return flag(w, at, parsed.record);
      });
  if (!scan || bad_value)
    return std::nullopt;
  parsed.scan = *scan;
  return parsed;
}

size_t sort_flag(const std::vector<std::string>& words, size_t at, RecordOptions& record) {
  if (words[at] != "--kind" || at + 1 >= words.size())
    return 0;
  record.kind = words[at + 1];
  return record.kind == "mlc" || record.kind == "tlc" ? 2 : 0;
}

// --mark-bad takes no value. --mode returns 0 when its value does not parse, which leaves mode
// empty.
size_t search_flag(const std::vector<std::string>& words, size_t at, RecordOptions& record) {
  if (words[at] == "--mark-bad") {
    record.mark_bad = true;
    return 1;
  }
  if (words[at] != "--mode" || at + 1 >= words.size())
    return 0;
  record.mode = parse_number(words[at + 1]);
  return record.mode ? 2 : 0;
}

UFDFlashInfo flash_record(const ScannedDrive& drive, const RecordOptions& o, uint16_t type) {
  const ScanOptions& scan = drive.options();
  const auto chips = static_cast<BYTE>(drive.chips().count());
  // Bits 8 to 11 of the type equal to 2 mean two dies per chip, which halves basicBlocks. For type
  // 0x0202 and a scan of 4096 blocks: 2 dies, 2 planes, 2048 basic blocks.
  const BYTE dies = (type >> 8 & 0xF) == 2 ? 2 : 1;
  UFDFlashInfo info{};
  info.chipCount = chips;
  // For example, 64 search blocks of 256 pages give 16384 search pages.
  info.systemSearchPages = o.search_blocks * scan.pages;
  info.blockPairs = static_cast<BYTE>(o.pairs);
  info.tableChips = chips;
  info.logBlockGroups = static_cast<BYTE>(o.log);
  info.freeBlockGroups = static_cast<BYTE>(o.free);
  info.planeNumber = static_cast<BYTE>(type & 0xF);
  info.internalChips = dies;
  info.basicBlocks = static_cast<WORD>(scan.blocks / dies);
  info.addressPages = scan.pages;
  info.actualPages = scan.pages;
  info.sectorsPerPage = static_cast<BYTE>(o.spp);
  info.bitErrorLimit = static_cast<BYTE>(o.bit_errors);
  info.baseFlashType = type;
  // The ECC limits share the erase count's first two bytes.
  const std::array<uint8_t, 2> limits{static_cast<uint8_t>(o.ecc_limit),
                                      static_cast<uint8_t>(o.tlc_ecc_limit)};
  // Two bytes at kMlcEccLimitByte: the MLC limit first, then the TLC limit, each cut to its low
  // byte.
  std::memcpy(reinterpret_cast<uint8_t*>(&info) + nand::kMlcEccLimitByte, limits.data(), 2);
  return info;
}

// Uppercase, zero-padded, with 0x: 0x0202 gives "0x0202". The 8-byte buffer fits the 6 characters
// and the NUL.
std::string type_text(uint16_t type) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", type);
  return text;
}

nlohmann::json identity_json(const ScannedDrive& drive, uint16_t type) {
  const ScanOptions& o = drive.options();
  return {{"device", o.device},           {"flash_id", hex_text(drive.id().data(), 6)},
          {"base_type", type_text(type)}, {"ce", drive.chips().ce},
          {"ch", drive.chips().ch},       {"blocks_per_chip", o.blocks},
          {"pages_per_block", o.pages}};
}

// Success needs result 1 and no record error. After a result of 1 the record error is printed,
// otherwise the scan's reason. The progress display ends before the message is written.
bool scan(ScannedDrive& drive, const RecordFolder& record) {
  ScanOutcome outcome;
  {
    const ScopedProgress progress(ProgressDisplay::style_for_stderr(drive.options().json));
    outcome = drive.scan(record);
  }
  if (outcome.result == 1 && outcome.record_error.empty())
    return true;
  std::fprintf(stderr, "osprey: the scan of %s failed, so nothing else was done: %s\n",
               drive.options().device.c_str(),
               outcome.result == 1 ? outcome.record_error.c_str() : outcome.reason.c_str());
  return false;
}

// The drive opened and scanned as "osprey scan" does it, with the folder of
// its records; `status` says what went wrong first.
struct Prepared {
  std::unique_ptr<MapFile> map;
  std::unique_ptr<ScannedDrive> drive;
  std::unique_ptr<RecordFolder> record;
  int status = kExitOk;
};

// `fits` sees the flash type before the scan and says why it does not fit.
Prepared prepare(const ScanOptions& options, const std::function<bool(uint16_t type)>& fits) {
  // The steps run in order and stop at the first failure, leaving the later members null: map
  // file, drive, identity (printed in text mode only), type check, record folder, scan. A type
  // that does not fit gives kExitUsage; every other failure gives kExitFailed.
  Prepared p;
  if (!open_map(options.map_file, p.map)) {
    p.status = kExitFailed;
    return p;
  }
  p.drive = ScannedDrive::open(options);
  if (!p.drive) {
    p.status = kExitFailed;
    return p;
  }
  if (!options.json)
    p.drive->print_identity();
  if (!fits(p.drive->type())) {
    p.status = kExitUsage;
    return p;
  }
  p.record = std::make_unique<RecordFolder>(options.record);
  // The folder must accept the scan's record file before the scan starts.
  if (const std::string refused = p.record->refusal(nand::kRecordFileName); !refused.empty()) {
    std::fprintf(stderr, "osprey: cannot scan %s: %s\n", options.device.c_str(), refused.c_str());
    p.status = kExitFailed;
    return p;
  }
  if (!scan(*p.drive, *p.record))
    p.status = kExitFailed;
  return p;
}

struct StepResult {
  int32_t result = 0;
  std::string reason;  // why it failed, in the component's words
};

// Runs FindISPAndCISUseBlock with the progress shown; nullopt after saying
// why the component refused the records.
std::optional<StepResult> run_step(ScannedDrive& drive, UFDBlockTable& table, UFDFlashInfo& info,
                                   const char* what) {
  DeviceSession& session = drive.session();
  StepResult step;
  {
    const ScopedProgress progress(ProgressDisplay::style_for_stderr(drive.options().json));
    step.result = session.ctrl().FindISPAndCISUseBlock(session.handles(), session.index(),
                                                       drive.map(), &table, &info);
  }
  // A result of 1 returns at once. Otherwise last_outcome decides: a refusal is printed and gives
  // nullopt, while any other failure returns the step with the component's reason, so callers can
  // still print what was done before failing.
  if (step.result == 1)
    return step;
  const ComponentOutcome outcome =
      last_outcome(session.ctrl(), "FindISPAndCISUseBlock", step.result);
  if (outcome.refused()) {
    std::fprintf(stderr, "osprey: cannot %s %s: %s\n", what, drive.options().device.c_str(),
                 outcome.text.c_str());
    return std::nullopt;
  }
  step.reason = outcome.text;
  return step;
}

// ---- sort ----

struct ChipSort {
  uint32_t tested = 0, bad = 0;
};

struct SortTotals {
  std::vector<ChipSort> chips;
  uint32_t tested = 0, over_mlc = 0, over_tlc = 0;
};

// From the record's block lines: "MLC|SLC|TLC, PathN, Addr=0x..., ECC=0x..".
SortTotals read_sort_record(const std::string& text, ChipSelects selects, const RecordOptions& o) {
  SortTotals totals;
  totals.chips.resize(selects.count());
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    char kind[4] = {};
    int path = 0;
    unsigned row = 0, ecc = 0;
    // Lines that do not yield all four fields are skipped; kind holds at most three uppercase
    // letters and its NUL.
    if (std::sscanf(line.c_str(), "%3[A-Z], Path%d, Addr=0x%x, ECC=0x%x", kind, &path, &row,
                    &ecc) != 4)
      continue;
    const bool tlc = std::strcmp(kind, "TLC") == 0;
    // The row's top nibble is the CE and the next nibble the CH, and the chip index is ce *
    // channels + ch. With 4 channels, row 0x12000000 gives CE 1, CH 2, chip 6; an index past the
    // chip count skips the line.
    const size_t chip = size_t{row >> 28 & 0xF} * selects.ch + (row >> 24 & 0xF);
    if (chip >= totals.chips.size())
      continue;
    ++totals.tested;
    ++totals.chips[chip].tested;
    // Only an ECC value strictly above the limit counts as bad. TLC lines use the TLC limit; MLC
    // and SLC lines use ecc_limit.
    if (ecc > (tlc ? o.tlc_ecc_limit : o.ecc_limit)) {
      ++totals.chips[chip].bad;
      ++(tlc ? totals.over_tlc : totals.over_mlc);
    }
  }
  return totals;
}

// The record's type with the cells the sort works on: the flash ID's, or
// --kind's when the ID was not recognised (the default type); nullopt after
// saying why the choice does not fit the flash.
std::optional<uint16_t> sort_type(uint16_t type, const std::string& kind) {
  const bool mlc = (type & nand::kCellMask) == nand::kCellMlc;
  // A recognised type wins, and --kind may only agree with it. Since mlc is false for any cell
  // code other than MLC, --kind tlc is accepted for every non-MLC type.
  if (type != nand::kDefaultFlashType) {
    if (!kind.empty() && (kind == "mlc") != mlc) {
      std::fprintf(stderr, "osprey: the flash ID says %s flash: --kind %s does not fit it\n",
                   mlc ? "MLC" : "TLC", kind.c_str());
      return std::nullopt;
    }
    return type;
  }
  // For the default type, only --kind tlc changes the cell bits; an empty --kind or "mlc" keeps
  // the default type's own cells.
  if (kind != "tlc")
    return type;
  return static_cast<uint16_t>((type & ~nand::kCellMask) | nand::kCellTlc);
}

// A fresh scan into a new map: the picture shows what the flash says now.
bool draw_after_sort(ScannedDrive& drive, MapFile& map) {
  const RecordFolder record(false);
  if (!scan(drive, record))
    return false;
  // Returns false when either the rescan or the map write fails.
  return map.write(drive.classes());
}

}  // namespace

const char* const kSortUsage =
    "osprey sort DEVICE [--kind mlc|tlc] [--ecc-limit N] [--tlc-ecc-limit N] [--spp N] "
    "[--log N] [--free N] [--record] [--map FILE.png] [--json] [--blocks N] [--pages N] "
    "[--config BITS]";
const char* const kFindSystemBlocksUsage =
    "osprey find-system-blocks DEVICE [--mode N] [--pairs N] [--search-blocks N] "
    "[--bit-errors N] [--spp N] [--mark-bad] [--record] [--map FILE.png] [--json] [--blocks N] "
    "[--pages N] [--config BITS]";

// Exit: kExitUsage for bad options or a --kind that does not fit, kExitOk only when the step
// returned 1 and any map was drawn, kExitFailed otherwise.
int run_sort_command(const std::vector<std::string>& words) {
  const std::optional<Parsed> parsed = parse(words, kSortNumbers, sort_flag);
  if (!parsed) {
    std::fprintf(stderr, "osprey: usage: %s\n", kSortUsage);
    return kExitUsage;
  }
  const ScanOptions& options = parsed->scan;
  const RecordOptions& o = parsed->record;
  std::optional<uint16_t> type;
  // prepare calls this before the scan, so *type is set whenever status is kExitOk.
  const Prepared prepared = prepare(options, [&](uint16_t flash) {
    type = sort_type(flash, o.kind);
    return type.has_value();
  });
  if (prepared.status != kExitOk)
    return prepared.status;
  ScannedDrive* const drive = prepared.drive.get();
  const RecordFolder& record = *prepared.record;
  // The sorting record is read back after the step, so the folder must accept its name even
  // without --record.
  if (const std::string refused = record.refusal(nand::kSortingRecordName); !refused.empty()) {
    std::fprintf(stderr, "osprey: cannot sort %s: %s\n", options.device.c_str(), refused.c_str());
    return kExitFailed;
  }

  UFDFlashInfo info = flash_record(*drive, o, *type);
  info.productionMode = nand::kSortingMode;
  info.flags = nand::kFlagDump;  // the record gives the totals; kept only with --record
  // A two-entry block table that starts with a count of 0.
  std::array<UFDBlockEntry, 2> entries{};
  UFDBlockTable table{0, entries.data()};
  const bool mlc = (*type & nand::kCellMask) == nand::kCellMlc;
  if (!options.json)
    std::printf("%s sorting, ECC limit 0x%02" PRIX32 " (TLC 0x%02" PRIX32 ")\n",
                mlc ? "MLC" : "TLC", o.ecc_limit, o.tlc_ecc_limit);
  const std::optional<StepResult> step = run_step(*drive, table, info, "sort");
  if (!step)
    return kExitFailed;
  // The total marked bad comes from the first counter, while the per-chip figures come from the
  // sorting record.
  const uint32_t marked = drive->map()->counters[0];  // a packed field: copied
  const std::string record_file = record.file(nand::kSortingRecordName);
  std::string record_error;
  const std::optional<std::string> sort_record =
      record.read(nand::kSortingRecordName, record_error);
  if (!sort_record) {
    std::fprintf(stderr, "osprey: the sort of %s failed: %s\n", options.device.c_str(),
                 record_error.c_str());
    return kExitFailed;
  }
  const SortTotals totals = read_sort_record(*sort_record, drive->chips(), o);
  // Without a map, drawn is true; the redraw runs before the results are printed.
  const bool drawn = !prepared.map || draw_after_sort(*drive, *prepared.map);

  const ChipSelects chips = drive->chips();
  if (options.json) {
    nlohmann::json out = identity_json(*drive, *type);
    nlohmann::json per_chip = nlohmann::json::array();
    // The chip index is split back into CE and CH: with 4 channels, chip 6 is CE 1, CH 2.
    for (size_t c = 0; c < totals.chips.size(); ++c)
      per_chip.push_back({{"ce", c / chips.ch},
                          {"ch", c % chips.ch},
                          {"blocks_tested", totals.chips[c].tested},
                          {"marked_bad", totals.chips[c].bad}});
    out.update({{"kind", mlc ? "mlc" : "tlc"},
                {"ecc_limit", o.ecc_limit},
                {"tlc_ecc_limit", o.tlc_ecc_limit},
                {"result", step->result},
                {"blocks_tested", totals.tested},
                {"marked_bad", marked},
                {"over_ecc_limit", totals.over_mlc},
                {"over_tlc_ecc_limit", totals.over_tlc},
                {"chips", per_chip}});
    if (options.record)
      out["record"] = record_file;
    print_json(out);
  } else {
    for (size_t c = 0; c < totals.chips.size(); ++c)
      std::printf("Chip %zu (CE %zu, CH %zu): %" PRIu32 " blocks tested, %" PRIu32 " marked bad\n",
                  c, c / chips.ch, c % chips.ch, totals.chips[c].tested, totals.chips[c].bad);
    std::printf("Total: %" PRIu32 " blocks tested, %" PRIu32 " marked bad (%" PRIu32
                " over the ECC limit, %" PRIu32 " over the TLC limit)\n",
                totals.tested, marked, totals.over_mlc, totals.over_tlc);
    if (options.record)
      std::printf("Record: %s\n", record_file.c_str());
    if (options.map_file && drawn)
      std::printf("Map: %s\n", options.map_file->c_str());
  }
  // A step that returned with a reason still prints its totals before this failure message.
  if (step->result != 1) {
    std::fprintf(stderr,
                 "osprey: the sort of %s did not finish: %s; the blocks marked so far stay "
                 "marked\n",
                 options.device.c_str(), step->reason.c_str());
    return kExitFailed;
  }
  return drawn ? kExitOk : kExitFailed;
}

int run_find_system_blocks_command(const std::vector<std::string>& words) {
  const std::optional<Parsed> parsed = parse(words, kSearchNumbers, search_flag);
  // A --mode equal to the sorting mode is sent to osprey sort. A failed parse prints only the
  // usage line.
  if (!parsed || parsed->record.mode == nand::kSortingMode) {
    if (parsed)
      std::fprintf(stderr, "osprey: production mode 8 sorts the flash: use osprey sort\n");
    std::fprintf(stderr, "osprey: usage: %s\n", kFindSystemBlocksUsage);
    return kExitUsage;
  }
  const ScanOptions& options = parsed->scan;
  const RecordOptions& o = parsed->record;
  // Every flash type is accepted here; no type check is made before the scan.
  const Prepared prepared = prepare(options, [](uint16_t) { return true; });
  if (prepared.status != kExitOk)
    return prepared.status;
  ScannedDrive* const drive = prepared.drive.get();
  // The dump name's refusal only stops the search when --record asks for the dump.
  const std::string refused = prepared.record->refusal(nand::kSearchBlockMapDumpName);
  if (options.record && !refused.empty()) {
    std::fprintf(stderr, "osprey: cannot search %s: %s\n", options.device.c_str(), refused.c_str());
    return kExitFailed;
  }

  const uint16_t type = drive->type();
  UFDFlashInfo info = flash_record(*drive, o, type);
  // Without --mode, one-plane flash gets kOnePlaneMode and any other plane count gets 0.
  info.productionMode = o.mode.value_or(info.planeNumber == 1 ? nand::kOnePlaneMode : 0);
  info.flags = static_cast<BYTE>((options.record ? nand::kFlagDump : 0) |
                                 (o.mark_bad ? nand::kFlagMarkBad : 0));
  // The search appends up to 2 x the pair count entries (2 for a count of 0).
  std::vector<UFDBlockEntry> entries(std::max<size_t>(2, 2 * size_t{o.pairs}));
  UFDBlockTable table{0, entries.data()};
  const ChipSelects chips = drive->chips();
  // The per-chip counters are read before the step; the blocks tested per chip are the counters'
  // increase afterwards.
  std::vector<uint32_t> before;
  for (uint32_t c = 0; c < chips.count(); ++c)
    before.push_back(DWORD{drive->map()->counters[c]});  // packed fields: read by value
  if (!options.json)
    std::printf("Search: production mode %" PRIu32 ", pair count %u, area of %" PRIu32 " blocks\n",
                DWORD{info.productionMode}, o.pairs, o.search_blocks);
  const std::optional<StepResult> step = run_step(*drive, table, info, "search");
  if (!step)
    return kExitFailed;

  // table.count is capped at the vector's size, so reading the entries never goes past it.
  const uint32_t found = std::min<uint32_t>(table.count, static_cast<uint32_t>(entries.size()));
  bool drawn = true;
  if (prepared.map) {
    ChipBlocks blocks = drive->classes();
    for (uint32_t i = 0; i < found; ++i) {
      const UFDBlockEntry& e = entries[i];
      const size_t chip = size_t{e.ce} * chips.ch + e.ch;
      // The block number is byteIndex * 8 + bitIndex: byte 3, bit 5 gives block 29. Entries
      // outside the map's chips or blocks are not drawn.
      const uint32_t block = DWORD{e.byteIndex} * 8 + e.bitIndex;
      if (chip < blocks.size() && block < blocks[chip].size())
        blocks[chip][block] = BlockClass::kSystem;
    }
    drawn = prepared.map->write(blocks);
  }
  std::vector<uint32_t> tested;
  uint32_t tested_total = 0;
  for (uint32_t c = 0; c < chips.count(); ++c) {
    // An unsigned difference of each chip's counter after and before the step.
    tested.push_back(drive->map()->counters[c] - before[c]);
    tested_total += tested.back();
  }
  // Row address of a found block, from its CE, CH, block number and the pages per block given in
  // the options.
  const auto row_of = [&](const UFDBlockEntry& e) {
    return row_address(e.ce, e.ch, DWORD{e.byteIndex} * 8 + e.bitIndex, options.pages);
  };
  if (options.json) {
    nlohmann::json out = identity_json(*drive, type);
    nlohmann::json per_chip = nlohmann::json::array();
    for (size_t c = 0; c < tested.size(); ++c)
      per_chip.push_back(
          {{"ce", c / chips.ch}, {"ch", c % chips.ch}, {"blocks_tested", tested[c]}});
    nlohmann::json blocks = nlohmann::json::array();
    for (uint32_t i = 0; i < found; ++i) {
      const UFDBlockEntry& e = entries[i];
      char row[16];
      std::snprintf(row, sizeof row, "0x%08" PRIX32, row_of(e));
      blocks.push_back({{"ce", e.ce},
                        {"ch", e.ch},
                        {"block", DWORD{e.byteIndex} * 8 + e.bitIndex},
                        {"row", row}});
    }
    out.update({{"production_mode", DWORD{info.productionMode}},
                {"pairs", DWORD{info.blockPairs}},
                {"search_blocks", o.search_blocks},
                {"result", step->result},
                {"result_flags", DWORD{info.resultFlags}},
                {"blocks_tested", tested_total},
                {"chips", per_chip},
                {"system_blocks", blocks}});
    print_json(out);
  } else {
    for (size_t c = 0; c < tested.size(); ++c)
      std::printf("Chip %zu (CE %zu, CH %zu): %" PRIu32 " blocks tested\n", c, c / chips.ch,
                  c % chips.ch, tested[c]);
    std::printf("System blocks found: %" PRIu32 "\n", found);
    for (uint32_t i = 0; i < found; ++i) {
      const UFDBlockEntry& e = entries[i];
      std::printf("  %" PRIu32 ": CE %u, CH %u, block %" PRIu32 " (row 0x%08" PRIX32 ")\n", i, e.ce,
                  e.ch, DWORD{e.byteIndex} * 8 + e.bitIndex, row_of(e));
    }
    std::printf("Result flags: 0x%" PRIX32 "\n", DWORD{info.resultFlags});
    if (options.map_file && drawn)
      std::printf("Map: %s\n", options.map_file->c_str());
  }
  // The kResultNotFound flag adds the hint that the search area had too few good blocks.
  if (step->result != 1) {
    std::fprintf(stderr, "osprey: the system block search on %s failed: %s%s\n",
                 options.device.c_str(), step->reason.c_str(),
                 (info.resultFlags & nand::kResultNotFound)
                     ? " (too few good blocks in the search area)"
                     : "");
    return kExitFailed;
  }
  // After a successful step the exit status rests only on the map write.
  return drawn ? kExitOk : kExitFailed;
}

}  // namespace osprey::tool
