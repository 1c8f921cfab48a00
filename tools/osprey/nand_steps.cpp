/*
 * Drives the component's NAND production calls on one drive and keeps the state they hand each
 * other: the flash and system info built from the table parameters, the flash ID, the block map
 * set, the system block entries and the table report. Each step goes through kept, which stores
 * the component's reason only on a failure, so outcome() tells of the latest failed step even
 * after later successes. The later steps pass map_, which stays null until create_block_map
 * succeeds. read_tables checks a drive's tables without any of this state.
 */
#include "tools/osprey/nand_steps.h"

#include <cstdio>
#include <utility>

#include "component/nand/production_job.h"
#include "component/nand/system_table_format.h"

namespace osprey::tool {
namespace {

// Room for system block entries; blocks_ and the sorting's table both point into this one vector.
constexpr size_t kSystemBlockEntries = 64;
constexpr DWORD kSearchBlocks = 64;  // the system blocks lie among the first ones
constexpr DWORD kSortingMode = nand::kSortingMode;
// The sorting's ECC limits share these bytes of the flash record with the
// erase count.
constexpr size_t kMlcLimitByte = nand::kMlcEccLimitByte;
constexpr size_t kTlcLimitByte = nand::kTlcEccLimitByte;

OspreyTableGeometry geometry_of(const TableParameters& p) {
  OspreyTableGeometry g{};
  g.pagesPerBlock = static_cast<WORD>(p.pages_per_block);
  g.ceCount = static_cast<BYTE>(p.ce);
  g.chCount = static_cast<BYTE>(p.ch);
  g.blocksPerChip = p.blocks;
  g.sectorsPerPage = static_cast<BYTE>(p.sectors_per_page);
  g.planes = static_cast<BYTE>(p.planes);
  g.wordAccessWct = (p.flags & 0x08) != 0 ? 1 : 0;
  return g;
}

// The table check is a method of the status interface.
int32_t check_through(IOspreyCtrl& ctrl, HANDLE* handles, BYTE index,
                      const TableParameters& parameters, bool deep, const UFDBlockMap* map,
                      const UFDSystemInfo* system, OspreyTableReport& report) {
  // Without the status interface the check answers 0, the failure result, and nothing is released;
  // otherwise the reference QueryInterface took is released after the one call.
  IOspreyStatus* status = nullptr;
  if (FAILED(ctrl.QueryInterface(IID_IOspreyStatus, reinterpret_cast<void**>(&status))) ||
      status == nullptr)
    return 0;
  OspreyTableGeometry geometry = geometry_of(parameters);
  geometry.deep = deep ? 1 : 0;
  const int32_t result =
      status->CheckUFDSystemTable(handles, index, &geometry, map, system, &report);
  status->Release();
  return result;
}

UFDFlashInfo flash_info_of(const TableParameters& p) {
  UFDFlashInfo info{};
  // The chip count is ce times ch cut to a byte, so ce 2 and ch 2 give 4 chips; the search covers
  // kSearchBlocks blocks, so 64 pages per block give 4096 search pages.
  const auto chips = static_cast<BYTE>(p.ce * p.ch);
  info.chipCount = chips;
  info.systemSearchPages = kSearchBlocks * p.pages_per_block;
  info.blockPairs = 1;
  info.tableChips = chips;
  info.logBlockGroups = static_cast<BYTE>(p.log);
  info.freeBlockGroups = static_cast<BYTE>(p.free);
  info.planeNumber = static_cast<BYTE>(p.planes);
  info.internalChips = 1;
  info.basicBlocks = static_cast<WORD>(p.blocks);
  info.addressPages = static_cast<WORD>(p.pages_per_block);
  info.actualPages = static_cast<WORD>(p.pages_per_block);
  info.sectorsPerPage = static_cast<BYTE>(p.sectors_per_page);
  info.bitErrorLimit = static_cast<BYTE>(p.bit_errors);
  info.flags = static_cast<BYTE>(p.flags);
  info.baseFlashType = p.type;
  info.productionMode = p.mode;
  return info;
}

}  // namespace

std::string hex_bytes(const BYTE* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char byte[4];
    // Four bytes hold a space, two digits and the terminator; the bytes {0xEC, 0xD7} become "EC
    // D7".
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

NandSteps::NandSteps(IOspreyCtrl& ctrl, HANDLE* handles, BYTE index,
                     const TableParameters& parameters)
    : ctrl_(ctrl),
      handles_(handles),
      index_(index),
      parameters_(parameters),
      info_(flash_info_of(parameters)),
      entries_(kSystemBlockEntries),
      blocks_{0, entries_.data()} {
  nand::table::set_capacity(system_, parameters.capacity);
  system_.sectorsPerBlock =
      static_cast<WORD>(parameters.pages_per_block * parameters.sectors_per_page);
  system_.sectorFactorMultiplier = 1;
}

NandSteps::~NandSteps() {
  if (set_ != nullptr)
    ctrl_.DeleteUFDBlockMap(set_);
}

int32_t NandSteps::kept(int32_t result, const char* method) {
  if (result != 1)
    outcome_ = last_outcome(ctrl_, method, result);
  return result;
}

int32_t NandSteps::read_flash_id() {
  const int32_t result =
      kept(ctrl_.ReadFlashID_UFD(handles_, index_, 0, id_.data()), "ReadFlashID_UFD");
  // The maker code and the third ID byte go into the system info whatever the result, for the
  // table build that follows.
  system_.makerCode = id_[0];
  system_.flashIdByte2 = id_[2];
  return result;
}

int32_t NandSteps::create_block_map() {
  const TableParameters& p = parameters_;
  if (set_ != nullptr)  // a fresh map for a scan again
    ctrl_.DeleteUFDBlockMap(std::exchange(set_, nullptr));
  // The blocks go in divided by 8, so 1024 blocks give 128; a null set or a null first map leaves
  // map_ null and the step reports 0.
  set_ = ctrl_.CreateUFDBlockMap(1, static_cast<BYTE>(p.ce), static_cast<BYTE>(p.ch), p.blocks / 8);
  map_ = set_ != nullptr ? set_->maps[0] : nullptr;
  if (map_ == nullptr)
    outcome_ = {OSPREY_OUTCOME_REFUSED, "the component cannot make a block map of this geometry",
                std::nullopt};
  return map_ != nullptr ? 1 : 0;
}

int32_t NandSteps::scan(uint8_t config) {
  const int32_t result =
      kept(ctrl_.ScanFlashBlock(handles_, index_, map_,
                                static_cast<WORD>(parameters_.pages_per_block), 0, config),
           "ScanFlashBlock");
  // The count is summed again from every counter of the map after each scan, and it is 0 when
  // there is no map.
  bad_blocks_ = 0;
  for (size_t i = 0; map_ != nullptr && i < sizeof map_->counters / sizeof map_->counters[0]; ++i)
    bad_blocks_ += DWORD{map_->counters[i]};  // packed fields: read by value
  return result;
}

UFDFlashInfo NandSteps::sorting_info(const SortingLimits& limits) const {
  UFDFlashInfo sorting = info_;
  sorting.productionMode = kSortingMode;
  // The limits are written as raw bytes at fixed offsets of the copy, over what info_ had there,
  // while info_ itself keeps its mode.
  reinterpret_cast<BYTE*>(&sorting)[kMlcLimitByte] = limits.mlc;
  reinterpret_cast<BYTE*>(&sorting)[kTlcLimitByte] = limits.tlc;
  return sorting;
}

int32_t NandSteps::sort(const SortingLimits& limits) {
  UFDFlashInfo sorting = sorting_info(limits);
  // The sorting gets its own table of count 0 over the same entries, so it can overwrite entries a
  // system block search left, while blocks_.count stays as it was.
  UFDBlockTable items{0, entries_.data()};
  const int32_t result = kept(ctrl_.FindISPAndCISUseBlock(handles_, index_, map_, &items, &sorting),
                              "FindISPAndCISUseBlock");
  // The sorting leaves its total of bad blocks in counter 0.
  bad_blocks_ = map_ != nullptr ? DWORD{map_->counters[0]} : 0;
  return result;
}

int32_t NandSteps::find_system_blocks() {
  // Fills blocks_ with the system blocks found using info_, the production-mode info rather than
  // the sorting's.
  return kept(ctrl_.FindISPAndCISUseBlock(handles_, index_, map_, &blocks_, &info_),
              "FindISPAndCISUseBlock");
}

int32_t NandSteps::build_tables() {
  return kept(ctrl_.BuildUFDSystemTable(handles_, index_, map_, &info_, &system_),
              "BuildUFDSystemTable");
}

int32_t NandSteps::check_tables(bool deep) {
  return kept(check_through(ctrl_, handles_, index_, parameters_, deep, map_, &system_, *report_),
              "CheckUFDSystemTable");
}

ReadTables read_tables(IOspreyCtrl& ctrl, HANDLE* handles, BYTE index,
                       const TableParameters& parameters) {
  ReadTables read;
  // A deep check with no map and no system info; the outcome is taken whatever the result.
  read.result =
      check_through(ctrl, handles, index, parameters, true, nullptr, nullptr, *read.report);
  read.outcome = last_outcome(ctrl, "CheckUFDSystemTable", read.result);
  return read;
}

uint32_t NandSteps::capacity_sectors() const {
  return nand::table::capacity_of(system_);
}

nlohmann::json NandSteps::results() const {
  // The unary plus takes each field as a plain number value; only the first 6 bytes of the flash
  // ID are shown.
  return {{"flash_id", hex_bytes(id_.data(), 6)},   {"bad_blocks", bad_blocks_},
          {"system_blocks", +blocks_.count},        {"result_flags", +info_.resultFlags},
          {"capacity_sectors", capacity_sectors()}, {"lft_pages", +system_.lftPages},
          {"tat_pages", +system_.tatPages},         {"chips", system_.chipCount}};
}

}  // namespace osprey::tool
