#pragma once
// A flash drive opened and its NAND scanned the way "osprey scan" does it:
// the chip count from the chip selects that answer the flash ID of CE 0
// CH 0, blocks per chip and pages per block from the options (they are not
// in the flash ID). The production commands (sort, find-system-blocks)
// start from the same scan and go on with its block map.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osprey.h"
#include "tools/osprey/block_map_png.h"
#include "tools/osprey/device_session.h"

namespace osprey::tool {

inline constexpr size_t kFlashIdBytes = 64;

struct ScanOptions {
  std::string device;
  uint8_t config = 0;
  bool record = false;
  std::optional<std::string> map_file;
  bool json = false;
  uint32_t blocks = 1024;
  uint16_t pages = 64;
};

extern const char* const kScanOptionsUsage;

// Reads an option the scan does not know: the words and the place of the
// option; answers how many words it took, 0 when it does not know it either.
using MoreOptions = std::function<size_t(const std::vector<std::string>& words, size_t at)>;

// Nullopt for a wrong command line.
std::optional<ScanOptions> parse_scan_options(const std::vector<std::string>& words,
                                              const MoreOptions& more = {});

// Where the component writes its record files for one command: the per-user
// dump folder (or $QRT_DUMP_DIR) when the caller keeps them, else a
// temporary folder removed afterwards.
class RecordFolder {
 public:
  explicit RecordFolder(bool keep);
  ~RecordFolder();
  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }
  // Empty when the folder can take the record `name`; else why it cannot,
  // said before any work is done in vain.
  std::string refusal(const char* name) const;
  // The record `name` as the component wrote it; nullopt with the reason
  // in `error` when there is none to read.
  std::optional<std::string> read(const char* name, std::string& error) const;

 private:
  std::string path_;
  std::string problem_;  // why the folder cannot hold records
  std::string temporary_;
  std::optional<std::string> old_setting_;
};

struct ChipSelects {
  uint8_t ce = 0, ch = 0;
  uint32_t count() const { return uint32_t{ce} * ch; }
};

// A block's first page as the controller addresses it: CE in bits 31..28,
// CH in 27..24, the page number below.
inline uint32_t row_address(uint8_t ce, uint8_t ch, uint32_t block, uint32_t pages) {
  return block * pages | uint32_t{ce} << 28 | uint32_t{ch} << 24;
}

struct ScanOutcome {
  int32_t result = 0;
  std::string record_error;  // set when the scan's record could not be read
  std::string reason;        // why it failed, in the component's words
  ChipBlocks blocks;
  std::vector<uint32_t> bad_counts;  // per chip
};

class ScannedDrive {
 public:
  // Null after writing to standard error what failed.
  static std::unique_ptr<ScannedDrive> open(const ScanOptions& options);
  ~ScannedDrive();
  ScannedDrive(const ScannedDrive&) = delete;
  ScannedDrive& operator=(const ScannedDrive&) = delete;

  // Scans into a new block map, which the drive keeps for the steps after.
  ScanOutcome scan(const RecordFolder& record);
  // The blocks by the map as it is now and the last scan's record.
  ChipBlocks classes() const;

  DeviceSession& session() { return *session_; }
  UFDBlockMap* map() { return set_ != nullptr ? set_->maps[0] : nullptr; }
  const std::array<BYTE, kFlashIdBytes>& id() const { return id_; }
  uint16_t type() const { return type_; }
  ChipSelects chips() const { return chips_; }
  const ScanOptions& options() const { return options_; }
  // "Flash ID ...: base type ..." and the geometry line.
  void print_identity() const;

 private:
  ScannedDrive(std::unique_ptr<DeviceSession> session, const ScanOptions& options)
      : session_(std::move(session)), options_(options) {}
  void delete_map();

  std::unique_ptr<DeviceSession> session_;
  ScanOptions options_;
  std::array<BYTE, kFlashIdBytes> id_{};
  uint16_t type_ = 0;
  ChipSelects chips_;
  UFDBlockMapSet* set_ = nullptr;
  std::set<uint32_t> bad_rows_, system_rows_;
};

}  // namespace osprey::tool
