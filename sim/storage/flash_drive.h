#pragma once
// The simulated flash-drive controller behind SCSI: standard commands over a
// sparse disk and the controller's vendor command set, with a recorder of
// command blocks and planned faults. Safe to call from the umockdev
// worker thread while a test inspects it.

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/core/scsi_target_model.h"
#include "sim/storage/bulk_areas.h"
#include "sim/storage/command.h"
#include "sim/storage/command_recorder.h"
#include "sim/storage/fault_plan.h"
#include "sim/storage/flash_drive_state.h"

namespace sim::storage {

class FlashDrive : public ScsiTargetModel {
 public:
  explicit FlashDrive(const FlashDriveConfig& config = {});

  ScsiReply execute(std::span<const uint8_t> cdb, ScsiDirection direction, std::span<uint8_t> data,
                    uint32_t timeout_seconds) override;

  // Keeps every command from now on, for commands(); off by default.
  void record_commands();
  std::vector<RecordedCommand> commands() const;
  void clear_commands();
  // Every command received, kept or not.
  uint64_t commands_received() const;
  void inject(const Fault& fault);
  void clear_faults();

  // Runs `change` on the state under the drive's lock.
  template <typename F>
  decltype(auto) with_state(F&& change) {
    std::lock_guard lock(mutex_);
    return change(state_);
  }
  template <typename F>
  decltype(auto) with_state(F&& look) const {
    std::lock_guard lock(mutex_);
    return look(static_cast<const FlashDriveState&>(state_));
  }

  nlohmann::json save(BulkAreas* bulk = nullptr) const;
  // Replaces the state; on a malformed document keeps the old one and
  // returns false with the reason in `error`.
  bool load(const nlohmann::json& document, std::string* error, const BulkAreas* bulk = nullptr);

 private:
  ScsiReply dispatch(const Command& command);

  mutable std::mutex mutex_;
  FlashDriveConfig config_;
  FlashDriveState state_;
  CommandRecorder recorder_;
  FaultPlan faults_;
};

}  // namespace sim::storage
