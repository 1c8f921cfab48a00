/*
 * Parses the scan command line, sets up the folder the component writes its record into, and
 * drives one scan of a flash drive. ScannedDrive::open reads the flash ID at CE 0 CH 0 and counts
 * the chip selects that answer the same ID. scan builds a fresh block map, points the component's
 * dump path at the RecordFolder, runs ScanFlashBlock, and parses the record for bad and system
 * block row addresses. classes merges those row sets with the block map into one class per block
 * per chip. RecordFolder sets QRT_DUMP_DIR for its lifetime, so it must outlive any scan that
 * reads from it.
 */
#include "tools/osprey/drive_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "component/nand/bad_block_scan.h"
#include "component/nand/flash_parts.h"
#include "platform/files/files.h"
#include "platform/files/outcomes.h"
#include "platform/files/user_folders.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/flash_type_text.h"
#include "tools/osprey/number_argument.h"

namespace osprey::tool {
namespace {

namespace fs = std::filesystem;

// --blocks must be a multiple of this; parse_scan_options checks it after all words are read.
constexpr uint32_t kBlocksPerGroup = 512;
constexpr uint32_t kMaxChipSelects = 4;
// Always ORed into the scan's config byte, whatever --config gives, because scan parses the record
// after every run.
constexpr uint8_t kRecordBit = 0x80;
constexpr char kDumpSetting[] = "QRT_DUMP_DIR";
// Far more than the record of a scan or sort of the largest drive.
constexpr size_t kMaxRecordBytes = 16 << 20;

// "PATH: cause" of the failure errno tells of.
std::string describe_failure(const std::string& path) {
  const std::string cause = platform::files::last_error().describe();
  return path + ": " + cause;
}

// Chips answering the same ID as CE 0 CH 0, from both ends of the select range.
ChipSelects count_chips(DeviceSession& session, const std::array<BYTE, kFlashIdBytes>& first) {
  // Starts at 1 by 1 for the chip already known to answer. CE and CH grow independently to the
  // highest matching select: a match at CE 1 CH 3 gives 2 CE x 4 CH. The select goes in the
  // address as CE << 28 | CH << 24, as in row_address.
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

}  // namespace

const char* const kScanOptionsUsage =
    "[--config BITS] [--record] [--map FILE.png] [--json] [--blocks N] [--pages N]";

std::optional<ScanOptions> parse_scan_options(const std::vector<std::string>& words,
                                              const MoreOptions& more) {
  ScanOptions options;
  // Options may come in any order. The one word that is not an option is the device, and a second
  // such word is refused. A value-taking option given as the last word falls through to `more` and
  // then to the unknown-option refusal.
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
      // --config is one byte, 0 to 255.
      if (!value || *value > 0xFF)
        return std::nullopt;
      options.config = static_cast<uint8_t>(*value);
    } else if ((word == "--blocks" || word == "--pages") && has_value) {
      const auto value = parse_number(words[++i]);
      // Zero is refused for both. Values run up to 0xFFFF * 8 = 524280 for --blocks, while --pages
      // must also fit 16 bits, so 65536 and above are refused for it.
      if (!value || *value == 0 || *value > 0xFFFF * 8)
        return std::nullopt;
      if (word == "--blocks")
        options.blocks = *value;
      else if (*value <= 0xFFFF)
        options.pages = static_cast<uint16_t>(*value);
      else
        return std::nullopt;
    } else if (const size_t taken = more ? more(words, i) : 0; taken > 0) {
      // A handler that took N words leaves i on the last of them; the loop's ++i then moves past
      // it.
      i += taken - 1;
    } else if (word.starts_with("--") || !options.device.empty()) {
      return std::nullopt;
    } else {
      options.device = word;
    }
  }
  // The default 1024 blocks passes; --blocks 1000 is refused because 1000 is not a multiple of
  // 512.
  if (options.device.empty() || options.blocks % kBlocksPerGroup != 0)
    return std::nullopt;
  if (options.json && options.map_file == "-") {
    std::fprintf(stderr, "osprey: --map - and --json cannot both have standard output\n");
    return std::nullopt;
  }
  return options;
}

// With keep, $QRT_DUMP_DIR is used when it is an absolute path, else qrt/dumps under the user
// state folder, made private. Without keep, mkdtemp makes a fresh folder, which temporary_ marks
// for removal. A failure only fills problem_, which refusal reports later.
RecordFolder::RecordFolder(bool keep) {
  const char* setting = std::getenv(kDumpSetting);
  if (keep) {
    path_ = setting != nullptr && setting[0] == '/'
                ? std::string(setting)
                : platform::files::user_state_folder() + "/qrt/dumps";
    if (const platform::files::FileOutcome made = platform::files::create_private_folder(path_);
        !made)
      problem_ = path_ + ": " + made.describe();
  } else {
    std::string pattern = (fs::temp_directory_path() / "osprey-scan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
      temporary_ = path_ = pattern;
    else
      problem_ = describe_failure(pattern);
  }
  // Copied before setenv below, which may invalidate the pointer getenv gave.
  if (setting != nullptr)
    old_setting_ = setting;
  // With no folder, the variable is left as it was.
  if (!path_.empty())
    ::setenv(kDumpSetting, path_.c_str(), 1);
}

// Restores QRT_DUMP_DIR as the constructor found it, unsetting it if it was unset. A temporary
// folder is then removed with all its records, while a kept folder stays.
RecordFolder::~RecordFolder() {
  if (old_setting_)
    ::setenv(kDumpSetting, old_setting_->c_str(), 1);
  else
    ::unsetenv(kDumpSetting);
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
  }
}

// Checks go from folder to file: a problem in making the folder first, then write and search
// permission on it, then an existing entry at the record's name that lstat, which never follows a
// link, finds to be no regular file. A record that does not exist yet passes.
std::string RecordFolder::refusal(const char* name) const {
  if (!problem_.empty())
    return "no folder for the records: " + problem_;
  if (::access(path_.c_str(), W_OK | X_OK) != 0)
    return "no record can be written in " + describe_failure(path_);
  // The component replaces only a regular file, never through a link.
  struct stat existing {};
  if (::lstat(file(name).c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    return "the record cannot be written: " + file(name) + " is " +
           platform::files::file_kind(existing.st_mode) + ", which is never replaced";
  return {};
}

std::optional<std::string> RecordFolder::read(const char* name, std::string& error) const {
  platform::files::FileOutcome outcome;
  // The read stops at kMaxRecordBytes, and the bytes come back unchanged as text.
  const std::optional<std::vector<uint8_t>> bytes =
      platform::files::read_file(file(name), kMaxRecordBytes, &outcome);
  if (!bytes) {
    error = "no record was written to " + file(name) + ": " + outcome.describe();
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

// Returning null destroys the drive and with it the session. A drive that is returned already has
// its base type and chip counts, which every later step relies on.
std::unique_ptr<ScannedDrive> ScannedDrive::open(const ScanOptions& options) {
  std::unique_ptr<DeviceSession> session = DeviceSession::open(options.device);
  if (!session)
    return nullptr;
  std::unique_ptr<ScannedDrive> drive(new ScannedDrive(std::move(session), options));
  DeviceSession& s = *drive->session_;
  // Address 0 is CE 0 CH 0, and the ID read here is the one count_chips compares against.
  if (s.ctrl().ReadFlashID_UFD(s.handles(), s.index(), 0, drive->id_.data()) != 1) {
    std::fprintf(stderr, "osprey: %s does not answer the flash ID read\n", options.device.c_str());
    return nullptr;
  }
  drive->type_ = base_flash_type(s.ctrl(), drive->id_.data(), drive->id_.size());
  drive->chips_ = count_chips(s, drive->id_);
  return drive;
}

ScannedDrive::~ScannedDrive() {
  delete_map();
}

void ScannedDrive::delete_map() {
  // The map is freed through the component that made it, and set_ is nulled so a second call does
  // nothing.
  if (set_ != nullptr)
    session_->ctrl().DeleteUFDBlockMap(set_);
  set_ = nullptr;
}

void ScannedDrive::print_identity() const {
  // Only the first six of the ID's 64 bytes are printed.
  std::printf("Flash ID %02X %02X %02X %02X %02X %02X: %s\n", id_[0], id_[1], id_[2], id_[3],
              id_[4], id_[5], flash_type_text(type_).c_str());
  std::printf("%d CE x %d CH, %" PRIu32 " blocks of %u pages per chip\n", chips_.ce, chips_.ch,
              options_.blocks, options_.pages);
}

ScanOutcome ScannedDrive::scan(const RecordFolder& record) {
  ScanOutcome outcome;
  delete_map();
  // The old map is freed first, so each scan starts from a new one. The block count goes in units
  // of 8, one byte per 8 blocks: the default 1024 blocks asks for 128. The multiple-of-512 rule
  // keeps this division exact.
  set_ = session_->ctrl().CreateUFDBlockMap(1, chips_.ce, chips_.ch, options_.blocks / 8);
  if (set_ == nullptr) {
    outcome.reason = "the component cannot make a block map of this geometry";
    return outcome;
  }
  // The component writes the record only with a dump folder set; it goes to
  // $QRT_DUMP_DIR, which RecordFolder pointed at that same folder.
  session_->ctrl().SetDebugDmpFilePathSS(fs::path(record.path()).u16string().c_str());
  outcome.result = session_->ctrl().ScanFlashBlock(session_->handles(), session_->index(), map(),
                                                   options_.pages, 0, options_.config | kRecordBit);
  // A failed scan still reads the record and classifies the blocks, so the outcome holds whatever
  // the component wrote.
  if (outcome.result != 1)
    outcome.reason = last_outcome(session_->ctrl(), "ScanFlashBlock", outcome.result).text;
  bad_rows_.clear();
  system_rows_.clear();
  // A missing record sets record_error and leaves both row sets empty, so no block is marked bad
  // or system.
  const std::optional<std::string> text = record.read(nand::kRecordFileName, outcome.record_error);
  std::istringstream in(text.value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    unsigned value = 0;
    // Lines in neither form are skipped. "Bad Block RowAddress: 0x1000040" adds 0x1000040, which
    // is CH 1 block 1 at 64 pages, to the bad rows.
    if (std::sscanf(line.c_str(), "Bad Block RowAddress: 0x%x", &value) == 1)
      bad_rows_.insert(value);
    else if (std::sscanf(line.c_str(), "System Block RowAddress: 0x%x", &value) == 1)
      system_rows_.insert(value);
  }
  // One bad-block counter per chip, in the same CE-major chip order that classes uses.
  for (uint32_t c = 0; c < chips_.count(); ++c)
    outcome.bad_counts.push_back(DWORD{map()->counters[c]});  // a packed field: copied
  outcome.blocks = classes();
  return outcome;
}

// Empty before any scan. Chip c is CE c / ch and CH c % ch, so with 2 CE x 2 CH, c 3 is CE 1 CH 1.
// The record's bad set wins over its system set, and both win over the map. A block the map marks
// but the record names in neither set is kAbsent.
ChipBlocks ScannedDrive::classes() const {
  ChipBlocks blocks;
  if (set_ == nullptr)
    return blocks;
  UFDBlockMap* map = set_->maps[0];
  for (uint32_t c = 0; c < chips_.count(); ++c) {
    const uint8_t ce = static_cast<uint8_t>(c / chips_.ch),
                  ch = static_cast<uint8_t>(c % chips_.ch);
    std::vector<BlockClass> chip(options_.blocks);
    for (uint32_t block = 0; block < options_.blocks; ++block) {
      // CE 1, CH 0, block 2 at 64 pages gives 0x10000080.
      const uint32_t row = row_address(ce, ch, block, options_.pages);
      const bool taken = session_->ctrl().GetUFDBlockMap(map, ce, ch, block / 8, block % 8) == 1;
      chip[block] = bad_rows_.contains(row)      ? BlockClass::kBad
                    : system_rows_.contains(row) ? BlockClass::kSystem
                    : taken                      ? BlockClass::kAbsent
                                                 : BlockClass::kGood;
    }
    blocks.push_back(std::move(chip));
  }
  return blocks;
}

}  // namespace osprey::tool
