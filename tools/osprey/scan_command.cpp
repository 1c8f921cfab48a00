/*
 * Runs the bad block scan command. It parses options, opens the optional map file, opens and
 * identifies the drive, checks the record folder, scans with progress shown, then writes the map
 * and reports in text or JSON. Failures before the scan stop with no report. A record error on an
 * otherwise successful scan stops before the map and report, while a scan that failed outright
 * still writes both and then returns failure.
 */
#include "tools/osprey/scan_command.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "component/nand/bad_block_scan.h"
#include "tools/osprey/drive_scan.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/flash_type_text.h"
#include "tools/osprey/json_output.h"
#include "tools/osprey/map_file.h"
#include "tools/osprey/progress_display.h"

namespace osprey::tool {
namespace {

constexpr const char* kRecordName = nand::kRecordFileName;

void print_text(const ScannedDrive& drive, const RecordFolder& record, const ScanOutcome& outcome) {
  const ChipSelects chips = drive.chips();
  for (size_t c = 0; c < outcome.bad_counts.size(); ++c) {
    // Chips are numbered CE-major: index c is CE c / ch and CH c % ch, so with 2 channels chip 3
    // is CE 1, CH 1.
    std::printf("Chip %zu (CE %zu, CH %zu): %" PRIu32 " bad blocks\n", c, c / chips.ch,
                c % chips.ch, outcome.bad_counts[c]);
  }
  // The record path is shown only when recording was asked for and no record error arose.
  if (drive.options().record && outcome.record_error.empty())
    std::printf("Record: %s\n", record.file(kRecordName).c_str());
  if (drive.options().map_file)
    std::printf("Map: %s\n", drive.options().map_file->c_str());
}

nlohmann::json scan_json(const ScannedDrive& drive, const ScanOutcome& outcome) {
  const ScanOptions& options = drive.options();
  const ChipSelects chips = drive.chips();
  char type[8];
  // Formats the base type as "0x" followed by at least four uppercase hex digits.
  std::snprintf(type, sizeof type, "0x%04X", drive.type());
  nlohmann::json per_chip = nlohmann::json::array();
  for (size_t c = 0; c < outcome.blocks.size(); ++c) {
    nlohmann::json bad = nlohmann::json::array();
    for (size_t block = 0; block < outcome.blocks[c].size(); ++block) {
      // Only block indices classed bad are listed; the per-chip bad_blocks count comes from
      // outcome.bad_counts, not from this list.
      if (outcome.blocks[c][block] == BlockClass::kBad)
        bad.push_back(block);
    }
    per_chip.push_back({{"ce", c / chips.ch},
                        {"ch", c % chips.ch},
                        {"bad_blocks", outcome.bad_counts[c]},
                        {"bad", bad}});
  }
  // flash_id shows the first six bytes of the drive's ID.
  return {{"device", options.device},
          {"flash_id", hex_text(drive.id().data(), 6)},
          {"base_type", type},
          {"ce", chips.ce},
          {"ch", chips.ch},
          {"blocks_per_chip", options.blocks},
          {"pages_per_block", options.pages},
          {"config", options.config},
          {"result", outcome.result},
          {"chips", per_chip}};
}

}  // namespace

int run_scan_command(const std::vector<std::string>& words) {
  const std::optional<ScanOptions> options = parse_scan_options(words);
  if (!options) {
    std::fprintf(stderr,
                 "osprey: scan DEVICE %s\n  (BITS 0..255; N blocks per chip a multiple of 512)\n",
                 kScanOptionsUsage);
    return kExitUsage;
  }
  std::unique_ptr<MapFile> map;
  if (!open_map(options->map_file, map))
    return kExitFailed;
  const std::unique_ptr<ScannedDrive> drive = ScannedDrive::open(*options);
  if (!drive)
    return kExitFailed;
  if (!options->json)
    drive->print_identity();
  const RecordFolder record(options->record);
  // The record folder is checked before the scan starts, so a refusal ends the command with
  // nothing scanned.
  if (const std::string refused = record.refusal(kRecordName); !refused.empty()) {
    std::fprintf(stderr, "osprey: cannot scan %s: %s\n", options->device.c_str(), refused.c_str());
    return kExitFailed;
  }
  ScanOutcome outcome;
  {
    // The progress scope closes before any results are printed, so the progress line is ended
    // first.
    const ScopedProgress progress(ProgressDisplay::style_for_stderr(options->json));
    outcome = drive->scan(record);
  }
  // Without its record the scan cannot tell bad blocks from system blocks.
  if (outcome.result == 1 && !outcome.record_error.empty()) {
    std::fprintf(stderr, "osprey: the scan of %s failed: %s\n", options->device.c_str(),
                 outcome.record_error.c_str());
    return kExitFailed;
  }
  // The map is written only when --map gave a file, and a failed write ends the command before any
  // report.
  if (map && !map->write(outcome.blocks))
    return kExitFailed;
  if (options->json)
    print_json(scan_json(*drive, outcome));
  else
    print_text(*drive, record, outcome);
  // The report has already been printed even for a failed scan; the reason then goes to stderr and
  // the exit status is failure.
  if (outcome.result != 1) {
    std::fprintf(stderr, "osprey: the scan of %s failed: %s\n", options->device.c_str(),
                 outcome.reason.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace osprey::tool
