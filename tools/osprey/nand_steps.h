#pragma once
// The NAND production steps on one drive, in the order the component needs
// them: flash ID, block map, bad block scan, sorting or system block search,
// table build, table check. `osprey build-tables` and the station's drive
// runs both go through here, so one drive gives the same tables either way.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osprey.h"
#include "tools/osprey/component_outcome.h"
#include "tools/osprey/table_parameters.h"

namespace osprey::tool {

inline constexpr size_t kFlashIdBytes = 64;

// ECC limits of the sorting (reads over the limit are marked bad).
struct SortingLimits {
  uint8_t mlc = 0x20;
  uint8_t tlc = 0x40;
};

class NandSteps {
 public:
  // The drive is handles[index]; the objects and the table stay the caller's.
  NandSteps(IOspreyCtrl& ctrl, HANDLE* handles, BYTE index, const TableParameters& parameters);
  ~NandSteps();
  NandSteps(const NandSteps&) = delete;
  NandSteps& operator=(const NandSteps&) = delete;

  // Each answers the component's result: 1 for success; failure() then
  // says why.
  int32_t read_flash_id();
  int32_t create_block_map();
  int32_t scan(uint8_t config);
  int32_t sort(const SortingLimits& limits);
  int32_t find_system_blocks();
  int32_t build_tables();
  // Has the component read the tables back; 1 when they are sound.
  // `deep`: search every block and read each bad block mark from the flash.
  int32_t check_tables(bool deep = false);
  // Why the last step failed, in the component's words.
  const std::string& failure() const { return outcome_.text; }
  // The same with the request that failed, when one did.
  const ComponentOutcome& outcome() const { return outcome_; }

  const std::array<BYTE, kFlashIdBytes>& flash_id() const { return id_; }
  uint32_t bad_blocks() const { return bad_blocks_; }
  uint32_t capacity_sectors() const;
  // What the table check read; found is 0 before it ran.
  const OspreyTableReport& table_report() const { return *report_; }
  // What build-tables reports of the drive: flash ID, counts, the tables' sizes.
  nlohmann::json results() const;

 private:
  UFDFlashInfo sorting_info(const SortingLimits& limits) const;
  // Keeps the component's reason when `result` is a failure.
  int32_t kept(int32_t result, const char* method);

  IOspreyCtrl& ctrl_;
  HANDLE* handles_;
  BYTE index_;
  TableParameters parameters_;
  std::array<BYTE, kFlashIdBytes> id_{};
  UFDFlashInfo info_{};
  UFDSystemInfo system_{};
  std::vector<UFDBlockEntry> entries_;
  UFDBlockTable blocks_{};
  UFDBlockMapSet* set_ = nullptr;
  UFDBlockMap* map_ = nullptr;
  uint32_t bad_blocks_ = 0;
  std::unique_ptr<OspreyTableReport> report_ = std::make_unique<OspreyTableReport>();
  ComponentOutcome outcome_;
};

// The tables a drive holds, read by the component without the block map of
// a run; `failure` says why when the drive did not answer.
struct ReadTables {
  std::unique_ptr<OspreyTableReport> report = std::make_unique<OspreyTableReport>();
  int32_t result = 0;
  ComponentOutcome outcome;
};
ReadTables read_tables(IOspreyCtrl& ctrl, HANDLE* handles, BYTE index,
                       const TableParameters& parameters);

// The first `count` bytes as "EC D7 94 ..." (the form the recipe uses).
std::string hex_bytes(const BYTE* bytes, size_t count);

}  // namespace osprey::tool
