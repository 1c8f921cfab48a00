// NAND production steps and controller control. Each step keeps its
// outcome and counts for IOspreyStatus.

#include <sys/stat.h>

#include <array>
#include <string>

#include "component/commands/method_modes.h"
#include "component/commands/register_read.h"
#include "component/discovery/volumes.h"
#include "component/dumps/failure_dump.h"
#include "component/frame/cbase_api.h"
#include "component/frame/vendor_call.h"
#include "component/nand/bad_block_scan.h"
#include "component/nand/block_stress_test.h"
#include "component/nand/flash_sorting.h"
#include "component/nand/flash_type.h"
#include "component/nand/system_block_search.h"
#include "component/nand/system_table.h"
#include "component/nand/system_table_format.h"
#include "platform/clock/clock.h"
#include "platform/files/user_folders.h"
#include "platform/trace/trace.h"

namespace osprey::frame {
namespace {

namespace mode = commands::mode;
using commands::CVCommCMDControl;
using platform::scsi::Handle;
using platform::trace::debug;
using platform::trace::debugf;

constexpr uint16_t kChipControlRegister = 0x001C;
constexpr uint16_t kCpuStartRegister = 0x2311;
constexpr uint16_t kChipResetRegister = 0x0001;
// Set in the chip control register by CPUReset_UFD before the CPU start write.
constexpr uint8_t kCpuResetBit = 0x40;
// Equal to ~0x20. ChipReset ANDs it in to clear bit 0x20 of the control register.
constexpr uint8_t kChipResetClear = 0xDF;
// The number of full read, write and start attempts made by CPUReset_UFD.
constexpr int kCpuResetTries = 30;
constexpr size_t kLunConfigBytes = 48;
// The offset of the mode byte inside the 48-byte LUN configuration that CPUReset_UFD may rewrite.
constexpr size_t kLunModeByte = 0x20;
// INITISP_UFD waits at most 5 × 200 ms = 1 s for the unit to be ready.
constexpr uint32_t kReadyWaitMs = 200;
constexpr int kReadyWaits = 5;
// CPUReset_UFD waits at most 6 × 1000 ms = 6 s after the reset.
constexpr uint32_t kResetWaitMs = 1000;
constexpr int kResetWaits = 6;
// Bit 0 of the INITISP address is a request to wait afterwards, not part of the address.
constexpr uint32_t kReadyWaitBit = 0x01;
// The length is cast to uint16_t for the device call, so anything above 0xFFFF would be truncated.
// For example, 0x10000 would become 0.
constexpr uint32_t kMaxIspLength = 0xFFFF;
constexpr size_t kFlashIdBytes = 64;

// A failed stat counts as not a directory.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Up to `waits` TEST UNIT READY after a pause each; true once the unit is ready.
bool wait_ready(commands::CSTDCMDControl& standard, Handle handle, int waits, uint32_t pause_ms,
                const char* attempt_text, const char* fail_text) {
  // The pause comes before every attempt, the first included. A failed send is traced and retried
  // without reading status. status starts non-zero, so only a reported zero counts as ready. After
  // `waits` attempts without a zero, false is returned.
  for (int attempt = 0; attempt < waits; ++attempt) {
    platform::clock::sleep_ms(pause_ms);
    // attempt_text is a format that receives the attempt number counted from 0; null skips this
    // trace.
    if (attempt_text != nullptr)
      debugf(attempt_text, attempt);
    uint8_t status = 0xFF;
    if (!standard.SendTestUnitReady(handle, 0, 0, 0, &status)) {
      debug(fail_text);
      continue;
    }
    if (status == 0)
      return true;
  }
  return false;
}

// A null map counts as 0 chips. Otherwise the count is ceCount × chCount, for example 2 × 4 = 8.
uint32_t chips_of(const UFDBlockMap* map) {
  return map != nullptr ? uint32_t{map->ceCount} * map->chCount : 0;
}

// The sum stops at the end of the counters array even when the map claims more chips. A null map
// gives 0, because chips_of is then 0 and sizeof does not evaluate its operand.
uint32_t bad_blocks_of(const UFDBlockMap* map) {
  uint32_t total = 0;
  for (uint32_t chip = 0;
       chip < chips_of(map) && chip < sizeof map->counters / sizeof map->counters[0]; ++chip)
    total += DWORD{map->counters[chip]};  // packed fields: read by value
  return total;
}

// Every count except step and chips starts at zero; callers fill in the rest after the step runs.
OspreyStepCounts counts_of(DWORD step, const UFDBlockMap* map) {
  OspreyStepCounts counts{};
  counts.step = step;
  counts.chips = chips_of(map);
  return counts;
}

}  // namespace

// The geometry is checked before the command object, and both refusals are still recorded through
// keep_step. pages_per_block_ and scan_word_ are stored only once both checks pass.
// FindISPAndCISUseBlock and BuildUFDSystemTable use pages_per_block_, so they depend on a scan
// having run.
int32_t CBaseAPI::ScanFlashBlock(HANDLE* handles, BYTE index, UFDBlockMap* map, WORD pagesPerBlock,
                                 WORD scanWord, BYTE config) {
  debugf("ScanFlashBlock(%d), Config = 0x%X", index, config);
  OspreyStepCounts counts = counts_of(OSPREY_STEP_SCAN, map);
  const std::string refused = nand::scan_geometry_error(map, pagesPerBlock);
  if (!refused.empty()) {
    debugf(" ScanFlashBlock refused: %s", refused.c_str());
    return keep_step(commands::refused("scan", refused), counts);
  }
  if (!vcomm_cmd_)
    return keep_step(commands::request_failed("scan"), counts);
  pages_per_block_ = pagesPerBlock;
  scan_word_ = scanWord;
  nand::ScanRequest request;
  request.index = index;
  request.map = map;
  request.pages_per_block = pagesPerBlock;
  request.scan_word = scanWord;
  request.config = config;
  // A record folder is looked up only when the caller asks for a record file.
  if (config & nand::kWriteRecordFile)
    request.record_folder = record_folder();
  commands::Outcome outcome =
      nand::scan_flash_block(*vcomm_cmd_, commands::handle_at(handles, index), request);
  // Only the reported chip count drops to 1; bad blocks are still summed over every chip of the
  // map.
  if (config & nand::kFirstChipOnly)
    counts.chips = 1;
  counts.badBlocks = bad_blocks_of(map);
  return keep_step(std::move(outcome), counts);
}

// Once dump_path_ stops being a directory it is dropped for good, and later calls return an empty
// string. The folder returned comes from dumps::failure_dump_folder, not from dump_path_ itself. A
// failure to create it is only traced, and the name is still returned.
std::string CBaseAPI::record_folder() {
  if (dump_path_ && !is_directory(*dump_path_))
    dump_path_.reset();
  if (!dump_path_)
    return {};
  std::string folder = dumps::failure_dump_folder();
  if (const platform::files::FileOutcome made = platform::files::create_private_folder(folder);
      !made)
    debugf(" Cannot create %s: %s", folder.c_str(), made.describe().c_str());
  return folder;
}

// Sorting runs only when info is non-null and in sorting mode; anything else, a null info
// included, takes the system block search. The step name chosen here labels every refusal. The job
// uses pages_per_block_ from the last scan and is checked by the error function of the chosen
// path.
int32_t CBaseAPI::FindISPAndCISUseBlock(HANDLE* handles, BYTE index, UFDBlockMap* map,
                                        UFDBlockTable* table, UFDFlashInfo* info) {
  debugf("FindISPAndCISUseBlock(%d)", index);
  const bool sorting = info != nullptr && info->productionMode == nand::kSortingMode;
  const char* step = sorting ? "sorting" : "system block search";
  OspreyStepCounts counts =
      counts_of(sorting ? OSPREY_STEP_SORTING : OSPREY_STEP_SYSTEM_BLOCKS, map);
  if (!vcomm_cmd_)
    return keep_step(commands::request_failed(step), counts);
  nand::ProductionJob job{
      *vcomm_cmd_, commands::handle_at(handles, index), index, map, table, info, pages_per_block_,
      {}};
  const std::string refused =
      sorting ? nand::sorting_job_error(job) : nand::production_job_error(job);
  if (!refused.empty()) {
    debugf(" FindISPAndCISUseBlock refused: %s", refused.c_str());
    return keep_step(commands::refused(step, refused), counts);
  }
  if (sorting) {
    if (info->flags & nand::kFlagDump)
      job.dump_folder = record_folder();
    // Any cell type other than MLC, not only TLC, goes to the TLC sorting.
    commands::Outcome outcome = (info->baseFlashType & nand::kCellMask) == nand::kCellMlc
                                    ? nand::DoMLCFlashSorting(job)
                                    : nand::DoTLCFlashSorting(job);
    // The sorting leaves its total in counter 0.
    counts.badBlocks = DWORD{map->counters[0]};
    return keep_step(std::move(outcome), counts);
  }
  // This check applies to the system block search only, and comes after the job check.
  if (table->entries == nullptr) {
    debug(" FindISPAndCISUseBlock refused: the table has no entries");
    return keep_step(commands::refused(step, "the table has no entries"), counts);
  }
  if (info->flags & nand::kFlagDump)
    job.dump_folder = record_folder();
  commands::Outcome outcome = nand::find_system_blocks(job);
  // The system block count is taken from table->count whatever the outcome was.
  counts.systemBlocks = table->count;
  return keep_step(std::move(outcome), counts);
}

int32_t CBaseAPI::BuildUFDSystemTable(HANDLE* handles, BYTE index, UFDBlockMap* map,
                                      UFDFlashInfo* info, UFDSystemInfo* system) {
  debugf("BuildUFDSystemTable(%d)", index);
  OspreyStepCounts counts = counts_of(OSPREY_STEP_TABLE_BUILD, map);
  // A null info is refused before the command object is checked, and it is also dereferenced by
  // the stress test callback below.
  if (info == nullptr)
    return keep_step(commands::refused("table build", "no flash record"), counts);
  if (!vcomm_cmd_)
    return keep_step(commands::request_failed("table build"), counts);
  const Handle handle = commands::handle_at(handles, index);
  const nand::TableDevice device{
      *vcomm_cmd_, handle, pages_per_block_, [&](uint8_t ce, uint8_t ch, uint32_t block) {
        // The block number is split the way the map addresses bits. For example, block 13 gives
        // byte 1, bit 5.
        const nand::StressTestTarget target{ce, ch, block / 8, static_cast<uint8_t>(block % 8)};
        // A block passes only when BlockStressTest returns exactly 1.
        return nand::BlockStressTest(*vcomm_cmd_, handle, index, pages_per_block_, target, *info) ==
               1;
      }};
  commands::Outcome outcome = nand::BuildUFDSystemTable(device, index, map, info, system);
  // On failure the capacity and page counts stay zero.
  if (outcome.ok()) {
    counts.capacitySectors = nand::table::capacity_of(*system);
    counts.lftPages = system->lftPages;
    counts.tatPages = system->tatPages;
  }
  return keep_step(std::move(outcome), counts);
}

int32_t CBaseAPI::ReadFlashID_UFD(HANDLE* handles, BYTE index, DWORD chipSelect, BYTE* id) {
  debugf("ReadFlashID_UFD(%d)", index);
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [&](CVCommCMDControl& v, Handle h) {
        // chipSelect goes in the address slot. id must hold kFlashIdBytes (64) bytes.
        return v.ControlAccessRead(h, mode::kFlashId, 0, 0, 0, chipSelect, kFlashIdBytes, id);
      });
}

int32_t CBaseAPI::INITISP_UFD(HANDLE* handles, BYTE index, DWORD address, DWORD length,
                              const BYTE* data) {
  debugf("INITISP_UFD(%d)", index);
  // The arguments are checked before the command objects, and each refusal returns 0.
  if (length == 0 || length > kMaxIspLength || data == nullptr) {
    debugf(" INITISP_UFD refused: length %u", static_cast<unsigned>(length));
    return 0;
  }
  if (!vcomm_cmd_ || !std_cmd_)
    return 0;
  const Handle handle = commands::handle_at(handles, index);
  // The volume is dismounted before the segment is written.
  discovery::DisMountVolume(handle, 0);
  // For example, address 0x1001 asks for a wait and is sent as 0x1000.
  const bool wait = address & kReadyWaitBit;
  address &= ~kReadyWaitBit;
  const int result = vcomm_cmd_->ControlAccessWrite(handle, mode::kInitSegment, 0, 0, 0, address,
                                                    static_cast<uint16_t>(length), data);
  // The wait runs even after a failed write, and its result is ignored. The return value is always
  // that of the write.
  if (wait)
    wait_ready(*std_cmd_, handle, kReadyWaits, kReadyWaitMs, " Sent TURdy(%d)", "TURdy_Fail");
  return result;
}

// Each attempt reads the control register, writes it back with bit 0x40 set, then writes 1 to the
// start register. Every failed step appends _F1, _F2 or _F3 to one trace line. On the last attempt
// a failed step no longer skips ahead, so the start write is still tried.
int32_t CBaseAPI::CPUReset_UFD(HANDLE* handles, BYTE index) {
  if (!vcomm_cmd_ || !std_cmd_)
    return 0;
  CVCommCMDControl& v = *vcomm_cmd_;
  const Handle handle = commands::handle_at(handles, index);
  std::string trace_text = "CPUReset_UFD(" + std::to_string(index) + ")";
  bool reset_sent = false;
  for (int attempt = 1; attempt <= kCpuResetTries && !reset_sent; ++attempt) {
    // The last try goes on past a failed step to the next one.
    const bool last = attempt == kCpuResetTries;
    uint8_t control = 0;
    const bool read =
        v.RegisterRead(handle, mode::kRegisterRead, 0, 0, kChipControlRegister, 1, &control) == 1;
    if (!read) {
      trace_text += "_F1";
      if (!last)
        continue;
    }
    // A value that was not read is never written back.
    if (read && !commands::write_register_byte(v, handle, kChipControlRegister,
                                               static_cast<uint8_t>(control | kCpuResetBit))) {
      trace_text += "_F2";
      if (!last)
        continue;
    }
    reset_sent = commands::write_register_byte(v, handle, kCpuStartRegister, 0x01) == 1;
    if (!reset_sent)
      trace_text += "_F3";
  }
  debug(trace_text.c_str());
  if (!reset_sent) {
    debug("CPU Rst Fail");
    return 0;
  }
  // The result of this reset write is ignored; success is judged by the configuration read and
  // write that follow.
  v.ConfigureLUNWrite(handle, mode::kCpuReset, 0, 0, 0, 0, nullptr);
  std::array<uint8_t, kLunConfigBytes> config{};
  int result =
      v.ConfigureLUNRead(handle, mode::kLunConfigRead, 0, 0, 0, kLunConfigBytes, config.data());
  // Only a mode byte whose high nibble is 1 is changed: the nibble becomes 6 and the low nibble
  // stays. For example, 0x13 becomes 0x63. The configuration is written back only in that case.
  if (result && (config[kLunModeByte] & 0xF0) == 0x10) {
    const uint8_t old = config[kLunModeByte];
    config[kLunModeByte] = static_cast<uint8_t>((old & 0x0F) | 0x60);
    debugf(" CPUReset Change buf[0x20] %02X -> %02X", old, config[kLunModeByte]);
    result =
        v.ConfigureLUNWrite(handle, mode::kLunConfigWrite, 0, 0, 0, kLunConfigBytes, config.data());
  }
  // This is zero if the configuration read failed or the write-back failed.
  if (!result) {
    debug("CPU Rst Fail");
    return 0;
  }
  // The reset is reported as done only once the unit answers ready within 6 s.
  if (wait_ready(*std_cmd_, handle, kResetWaits, kResetWaitMs, nullptr, "TURDY_Fail"))
    return 1;
  debugf("CPU_Rst_Timeout(%d)", index);
  return 0;
}

int32_t CBaseAPI::UFDCacheClear_UFD(HANDLE* handles, BYTE index) {
  debugf("UFDCacheClear_UFD(%d)", index);
  // The cache clear takes no parameters beyond the handle.
  return with_vendor(*this, __func__, vcomm_cmd_, handles, index,
                     [](CVCommCMDControl& v, Handle h) { return v.CacheClear(h, 0, 0); });
}

int32_t CBaseAPI::MediumLoadUnload_UFD(HANDLE* handles, BYTE index, BYTE lun, BYTE startStop) {
  debugf("MediumLoadUnload_UFD(%d)", index);
  if (!std_cmd_)
    return 0;
  // This goes straight to the standard command object, not through with_vendor. lun and startStop
  // are passed as given.
  return std_cmd_->SCSI_LoadUnload(commands::handle_at(handles, index), lun, 0, 0, startStop);
}

int32_t CBaseAPI::ChipReset(HANDLE* handles, BYTE index) {
  debugf("ChipReset(%d)", index);
  return with_vendor(
      *this, __func__, vcomm_cmd_, handles, index, [](CVCommCMDControl& v, Handle h) {
        uint8_t control = 0;
        // A value that was not read is never written back.
        if (v.RegisterRead(h, mode::kRegisterRead, 0, 0, kChipControlRegister, 1, &control))
          commands::write_register_byte(v, h, kChipControlRegister, control & kChipResetClear);
        int result = 0;
        // Only the last write of the sequence sets the result, so an earlier failed write is not
        // reported.
        for (uint8_t value : {0x80, 0x00, 0x80, 0x80})
          result = commands::write_register_byte(v, h, kChipResetRegister, value);
        return result;
      });
}

int32_t CBaseAPI::ChipResetEx(HANDLE* /*handles*/, BYTE index) {
  debugf("ChipResetEx(%d)", index);
  // The reset request belongs to another platform's storage driver; Linux
  // has no request that does the same, so nothing is sent.
  debug(" ChipResetEx: no such device request on this platform");
  // Always 0, so callers always see this call fail.
  return 0;
}

}  // namespace osprey::frame
