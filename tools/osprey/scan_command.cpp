#include "tools/osprey/scan_command.h"

#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "component/nand/flash_type.h"
#include "platform/files/files.h"
#include "platform/files/user_folders.h"
#include "platform/scsi/scsi.h"
#include "tools/osprey/block_map_png.h"
#include "tools/osprey/block_read_counter.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/flash_type_text.h"
#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFlashIdBytes = 64;
constexpr uint32_t kBlocksPerGroup = 512;
constexpr uint32_t kMaxChipSelects = 4;
constexpr uint8_t kScanOnlyBit = 0x40;
constexpr uint8_t kRecordBit = 0x80;
constexpr char kDumpSetting[] = "QRT_DUMP_DIR";
constexpr char kRecordName[] = "BadBlockRec.txt";

struct ScanOptions {
  std::string device;
  uint8_t config = 0;
  bool record = false;
  std::optional<std::string> map_file;
  bool json = false;
  uint32_t blocks = 1024;
  uint16_t pages = 64;
};

std::optional<ScanOptions> parse(const std::vector<std::string>& words) {
  ScanOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_value = i + 1 < words.size();
    if (word == "--record") {
      options.record = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == "--map" && has_value) {
      options.map_file = words[++i];
    } else if (word == "--config" && has_value) {
      const auto value = parse_number(words[++i]);
      if (!value || *value > 0xFF)
        return std::nullopt;
      options.config = static_cast<uint8_t>(*value);
    } else if ((word == "--blocks" || word == "--pages") && has_value) {
      const auto value = parse_number(words[++i]);
      if (!value || *value == 0 || *value > 0xFFFF * 8)
        return std::nullopt;
      if (word == "--blocks")
        options.blocks = *value;
      else if (*value <= 0xFFFF)
        options.pages = static_cast<uint16_t>(*value);
      else
        return std::nullopt;
    } else if (word.starts_with("--") || !options.device.empty()) {
      return std::nullopt;
    } else {
      options.device = word;
    }
  }
  if (options.device.empty() || options.blocks % kBlocksPerGroup != 0)
    return std::nullopt;
  return options;
}

// A bar on standard error, when that is a terminal, moved by the block
// status reads: `reads_per_group` per group of 512 blocks.
class ScopedProgress {
 public:
  ScopedProgress(uint32_t groups, uint32_t reads_per_group) {
    if (!::isatty(STDERR_FILENO))
      return;
    counter_.emplace();
    counter_->counter().watch(platform::scsi::kInvalidHandle,
                              [groups, reads_per_group](uint32_t reads) {
                                if (reads % reads_per_group == 0)
                                  show(std::min(reads / reads_per_group, groups), groups);
                              });
  }
  ~ScopedProgress() {
    if (counter_)
      std::fputc('\n', stderr);
  }
  ScopedProgress(const ScopedProgress&) = delete;
  ScopedProgress& operator=(const ScopedProgress&) = delete;

 private:
  static void show(uint32_t done, uint32_t groups) {
    constexpr int kBar = 40;
    const int filled = groups == 0 ? kBar : static_cast<int>(uint64_t{done} * kBar / groups);
    std::fprintf(stderr, "\r[%-*s] groups %" PRIu32 "/%" PRIu32, kBar,
                 std::string(static_cast<size_t>(filled), '#').c_str(), done, groups);
    std::fflush(stderr);
  }

  std::optional<ScopedBlockReadCounter> counter_;
};

// Where the component writes the record file; a temporary folder when the
// caller only wants the picture.
class RecordFolder {
 public:
  explicit RecordFolder(bool keep) {
    const char* setting = std::getenv(kDumpSetting);
    if (keep) {
      path_ = setting != nullptr && setting[0] == '/'
                  ? std::string(setting)
                  : platform::files::user_state_folder() + "/qrt/dumps";
      platform::files::create_private_folder(path_);
    } else {
      std::string pattern = (fs::temp_directory_path() / "osprey-scan-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr)
        temporary_ = path_ = pattern;
    }
    if (setting != nullptr)
      old_setting_ = setting;
    if (!path_.empty())
      ::setenv(kDumpSetting, path_.c_str(), 1);
  }
  ~RecordFolder() {
    if (old_setting_)
      ::setenv(kDumpSetting, old_setting_->c_str(), 1);
    else
      ::unsetenv(kDumpSetting);
    if (!temporary_.empty()) {
      std::error_code ignored;
      fs::remove_all(temporary_, ignored);
    }
  }
  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file() const { return path_ + "/" + kRecordName; }

 private:
  std::string path_;
  std::string temporary_;
  std::optional<std::string> old_setting_;
};

// Rows of the record file's bad and system block lines.
struct RecordRows {
  std::set<uint32_t> bad, system;
};

RecordRows read_record(const std::string& file) {
  RecordRows rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    unsigned value = 0;
    if (std::sscanf(line.c_str(), "Bad Block RowAddress: 0x%x", &value) == 1)
      rows.bad.insert(value);
    else if (std::sscanf(line.c_str(), "System Block RowAddress: 0x%x", &value) == 1)
      rows.system.insert(value);
  }
  return rows;
}

struct ChipSelects {
  uint8_t ce = 0, ch = 0;
};

// Chips answering the same ID as CE 0 CH 0, from both ends of the select range.
ChipSelects count_chips(DeviceSession& session, const std::array<BYTE, kFlashIdBytes>& first) {
  ChipSelects counts{1, 1};
  for (uint32_t ce = 0; ce < kMaxChipSelects; ++ce) {
    for (uint32_t ch = 0; ch < kMaxChipSelects; ++ch) {
      std::array<BYTE, kFlashIdBytes> id{};
      if (session.ctrl().ReadFlashID_UFD(session.handles(), session.index(), ce << 28 | ch << 24,
                                         id.data()) == 1 &&
          id == first) {
        counts.ce = std::max(counts.ce, static_cast<uint8_t>(ce + 1));
        counts.ch = std::max(counts.ch, static_cast<uint8_t>(ch + 1));
      }
    }
  }
  return counts;
}

struct Outcome {
  int32_t result = 0;
  ChipBlocks blocks;
  std::vector<uint32_t> bad_counts;
};

Outcome run_scan(DeviceSession& session, const ScanOptions& options, ChipSelects chips,
                 const RecordFolder& record) {
  Outcome outcome;
  UFDBlockMapSet* set = session.ctrl().CreateUFDBlockMap(1, chips.ce, chips.ch, options.blocks / 8);
  if (set == nullptr)
    return outcome;
  UFDBlockMap* map = set->maps[0];
  // The component writes the record only with a dump folder set; it goes to
  // $QRT_DUMP_DIR, which RecordFolder pointed at that same folder.
  session.ctrl().SetDebugDmpFilePathSS(fs::path(record.path()).u16string().c_str());
  const uint32_t chip_count = uint32_t{chips.ce} * chips.ch;
  {
    ScopedProgress progress(chip_count * (options.blocks / kBlocksPerGroup),
                            (options.config & kScanOnlyBit) ? 2 : 4);
    outcome.result = session.ctrl().ScanFlashBlock(session.handles(), session.index(), map,
                                                   options.pages, 0, options.config | kRecordBit);
  }
  const RecordRows rows = read_record(record.file());
  for (uint32_t c = 0; c < chip_count; ++c) {
    const uint8_t ce = static_cast<uint8_t>(c / chips.ch), ch = static_cast<uint8_t>(c % chips.ch);
    const uint32_t bad_count = map->counters[c];  // a packed field: copied, never referenced
    outcome.bad_counts.push_back(bad_count);
    std::vector<BlockClass> chip(options.blocks);
    for (uint32_t block = 0; block < options.blocks; ++block) {
      const uint32_t row = block * options.pages | uint32_t{ce} << 28 | uint32_t{ch} << 24;
      const bool taken = session.ctrl().GetUFDBlockMap(map, ce, ch, block / 8, block % 8) == 1;
      chip[block] = rows.bad.contains(row)      ? BlockClass::kBad
                    : rows.system.contains(row) ? BlockClass::kSystem
                    : taken                     ? BlockClass::kAbsent
                                                : BlockClass::kGood;
    }
    outcome.blocks.push_back(std::move(chip));
  }
  session.ctrl().DeleteUFDBlockMap(set);
  return outcome;
}

void print_text(const ScanOptions& options, ChipSelects chips, const Outcome& outcome) {
  for (size_t c = 0; c < outcome.bad_counts.size(); ++c) {
    std::printf("Chip %zu (CE %zu, CH %zu): %" PRIu32 " bad blocks\n", c, c / chips.ch,
                c % chips.ch, outcome.bad_counts[c]);
  }
  if (options.record)
    std::printf("Record: %s/%s\n", std::getenv(kDumpSetting), kRecordName);
  if (options.map_file)
    std::printf("Map: %s\n", options.map_file->c_str());
}

void print_json(const ScanOptions& options, ChipSelects chips, uint16_t type,
                const std::array<BYTE, kFlashIdBytes>& id, const Outcome& outcome) {
  std::printf("{\"device\": \"%s\", \"flash_id\": \"", json_escaped(options.device).c_str());
  for (size_t i = 0; i < 6; ++i)
    std::printf("%02X", id[i]);
  std::printf("\", \"base_type\": \"0x%04X\", \"ce\": %d, \"ch\": %d, \"blocks_per_chip\": %" PRIu32
              ", \"pages_per_block\": %u, \"config\": %u, \"result\": %d, \"chips\": [",
              type, chips.ce, chips.ch, options.blocks, options.pages, options.config,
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
  const std::optional<ScanOptions> options = parse(words);
  if (!options) {
    std::fprintf(
        stderr,
        "osprey: scan DEVICE [--config BITS] [--record] [--map FILE.png] [--json] "
        "[--blocks N] [--pages N]\n  (BITS 0..255; N blocks per chip a multiple of 512)\n");
    return kExitUsage;
  }
  std::unique_ptr<DeviceSession> session = DeviceSession::open(options->device);
  if (!session)
    return kExitFailed;
  std::array<BYTE, kFlashIdBytes> id{};
  if (session->ctrl().ReadFlashID_UFD(session->handles(), session->index(), 0, id.data()) != 1) {
    std::fprintf(stderr, "osprey: %s does not answer the flash ID read\n", options->device.c_str());
    return kExitFailed;
  }
  const uint16_t type = nand::judge_base_flash_type(id);
  const ChipSelects chips = count_chips(*session, id);
  if (!options->json) {
    std::printf("Flash ID %02X %02X %02X %02X %02X %02X: %s\n", id[0], id[1], id[2], id[3], id[4],
                id[5], flash_type_text(type).c_str());
    std::printf("%d CE x %d CH, %" PRIu32 " blocks of %u pages per chip\n", chips.ce, chips.ch,
                options->blocks, options->pages);
  }
  const RecordFolder record(options->record);
  const Outcome outcome = run_scan(*session, *options, chips, record);
  if (options->map_file) {
    const std::vector<uint8_t> png = block_map_png(outcome.blocks);
    if (png.empty() || !platform::files::replace_file(*options->map_file, png)) {
      std::fprintf(stderr, "osprey: cannot write the map to %s\n", options->map_file->c_str());
      return kExitFailed;
    }
  }
  if (options->json)
    print_json(*options, chips, type, id, outcome);
  else
    print_text(*options, chips, outcome);
  if (outcome.result != 1) {
    std::fprintf(stderr, "osprey: the scan of %s failed (see the trace)\n",
                 options->device.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace osprey::tool
