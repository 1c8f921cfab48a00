/*
 * Models the drive behind one mutex. execute lets the fault plan count each command block and
 * perhaps replace its reply. Otherwise it routes the block to a handler by its opcode and vendor
 * family byte. Afterwards it applies any all-ones data, keeps the sense of a failure and records
 * the command. The other members take the same lock, so recording, fault setup, save and load
 * never run in the middle of a command.
 */
#include "sim/storage/flash_drive.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "sim/storage/command_handlers.h"
#include "sim/storage/state_json.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

using Handler = ScsiReply (*)(FlashDriveState&, const Command&);

// One row of the lookup from vendor family byte to handler.
struct Family {
  uint8_t code;
  Handler handler;
};

// Vendor families by byte 1 of the command block.
constexpr Family kVendorFamilies[] = {
    {kVendorRegister, handle_register},        {kVendorConfigureLun, handle_configure_lun},
    {kVendorBlockMark, handle_block_mark},     {kVendorBlockStatus, handle_block_status},
    {kVendorLunConfig, handle_lun_settings},   {kVendorSecurity, handle_security},
    {kVendorCacheClear, handle_cache_clear},   {kVendorBridgeAccess, handle_bridge_access},
    {kVendorBridgePower, handle_bridge_power}, {kVendorControlAccess, handle_control_access},
    {kVendorNandAccess, handle_nand_access},   {kVendorIspAccess, handle_isp_access},
    {kVendorTlcTest, handle_tlc_test},         {kVendorFlashTest, handle_flash_test},
};

}  // namespace

// config_ is kept so that load can pass it to state_from_json.
FlashDrive::FlashDrive(const FlashDriveConfig& config) : config_(config), state_(config) {}

ScsiReply FlashDrive::dispatch(const Command& command) {
  // An empty block is refused before any byte is looked at.
  if (command.cdb.empty()) {
    return invalid_opcode();
  }
  if (command.at(0) == kOpAtaPassThrough12) {
    return handle_ata_pass_through(state_, command);
  }
  if (command.at(0) != kOpVendor) {
    return handle_standard(state_, command);
  }
  // This check has to run before the table: word access shares its family byte with LUN settings,
  // and the table would send it to handle_lun_settings.
  if (command.at(1) == kVendorLunConfig && is_word_access(command)) {
    return handle_word_access(state_, command);
  }
  // The first row whose byte matches is used; a family byte that no row has gets invalid opcode.
  for (const Family& family : kVendorFamilies) {
    if (family.code == command.at(1)) {
      return family.handler(state_, command);
    }
  }
  return invalid_opcode();
}

ScsiReply FlashDrive::execute(std::span<const uint8_t> cdb, ScsiDirection direction,
                              std::span<uint8_t> data, uint32_t timeout_seconds) {
  std::lock_guard lock(mutex_);
  const Command command{cdb, direction, data};
  // Every command is counted by the plan before it is dispatched, including the commands a fault
  // then replaces.
  const auto fault = faults_.take(command);
  std::optional<ScsiReply> replaced;
  if (fault) {
    replaced = FaultPlan::reply(*fault, command);
  }
  // A replaced command never reaches its handler, so the drive state stays as it was.
  ScsiReply reply = replaced ? *replaced : dispatch(command);
  // This runs after the handler and fills the whole host buffer, not just the bytes transferred,
  // while the handler's reply is returned unchanged.
  if (fault && fault->kind == FaultKind::kAllOnes && command.reads()) {
    std::fill(data.begin(), data.end(), 0xFF);
  }
  // Injected failures also set last_sense; any other status leaves the previous sense in place.
  if (reply.status == kScsiCheckCondition) {
    state_.last_sense = reply.sense;
  }
  // The recorder sees the final reply, whether a handler or a fault produced it.
  recorder_.add(cdb, direction, data.size(), timeout_seconds, reply);
  return reply;
}

void FlashDrive::record_commands() {
  std::lock_guard lock(mutex_);
  recorder_.start();
}

// Returns a copy, so the caller can read it after the lock is released.
std::vector<RecordedCommand> FlashDrive::commands() const {
  std::lock_guard lock(mutex_);
  return recorder_.commands();
}

void FlashDrive::clear_commands() {
  std::lock_guard lock(mutex_);
  recorder_.clear();
}

uint64_t FlashDrive::commands_received() const {
  std::lock_guard lock(mutex_);
  return recorder_.received();
}

void FlashDrive::inject(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.add(fault);
}

void FlashDrive::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

nlohmann::json FlashDrive::save(BulkAreas* bulk) const {
  std::lock_guard lock(mutex_);
  return state_to_json(state_, bulk);
}

// Returns whatever state_from_json reports; bulk may be null.
bool FlashDrive::load(const nlohmann::json& document, std::string* error, const BulkAreas* bulk) {
  std::lock_guard lock(mutex_);
  return state_from_json(document, config_, state_, error, bulk);
}

}  // namespace sim::storage
