#include "tools/osprey/scan_command.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tools/osprey/drive_scan.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/flash_type_text.h"
#include "tools/osprey/map_file.h"
#include "tools/osprey/progress_display.h"

namespace osprey::tool {
namespace {

constexpr char kRecordName[] = "BadBlockRec.txt";

void print_text(const ScannedDrive& drive, const RecordFolder& record, const ScanOutcome& outcome) {
  const ChipSelects chips = drive.chips();
  for (size_t c = 0; c < outcome.bad_counts.size(); ++c) {
    std::printf("Chip %zu (CE %zu, CH %zu): %" PRIu32 " bad blocks\n", c, c / chips.ch,
                c % chips.ch, outcome.bad_counts[c]);
  }
  if (drive.options().record)
    std::printf("Record: %s\n", record.file(kRecordName).c_str());
  if (drive.options().map_file)
    std::printf("Map: %s\n", drive.options().map_file->c_str());
}

void print_json(const ScannedDrive& drive, const ScanOutcome& outcome) {
  const ScanOptions& options = drive.options();
  const ChipSelects chips = drive.chips();
  std::printf("{\"device\": \"%s\", \"flash_id\": \"", json_escaped(options.device).c_str());
  for (size_t i = 0; i < 6; ++i)
    std::printf("%02X", drive.id()[i]);
  std::printf("\", \"base_type\": \"0x%04X\", \"ce\": %d, \"ch\": %d, \"blocks_per_chip\": %" PRIu32
              ", \"pages_per_block\": %u, \"config\": %u, \"result\": %d, \"chips\": [",
              drive.type(), chips.ce, chips.ch, options.blocks, options.pages, options.config,
              outcome.result);
  for (size_t c = 0; c < outcome.blocks.size(); ++c) {
    std::printf("%s{\"ce\": %zu, \"ch\": %zu, \"bad_blocks\": %" PRIu32 ", \"bad\": [",
                c == 0 ? "" : ", ", c / chips.ch, c % chips.ch, outcome.bad_counts[c]);
    const char* separator = "";
    for (size_t block = 0; block < outcome.blocks[c].size(); ++block) {
      if (outcome.blocks[c][block] == BlockClass::kBad) {
        std::printf("%s%zu", separator, block);
        separator = ", ";
      }
    }
    std::printf("]}");
  }
  std::printf("]}\n");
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
  ScanOutcome outcome;
  {
    const ScopedProgress progress(ProgressDisplay::style_for_stderr(options->json));
    outcome = drive->scan(record);
  }
  if (map && !map->write(outcome.blocks))
    return kExitFailed;
  if (options->json)
    print_json(*drive, outcome);
  else
    print_text(*drive, record, outcome);
  if (outcome.result != 1) {
    std::fprintf(stderr, "osprey: the scan of %s failed: %s\n", options->device.c_str(),
                 outcome.reason.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace osprey::tool
