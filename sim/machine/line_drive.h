#pragma once
// A flash drive as a production line sees it: every command waits the time
// the drive's NAND model says it took (through the clock seam, so a virtual
// clock passes it at once), the drive is pulled out once it has worked a
// given time, and faults are planned from the start.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json/checked_reader.h"
#include "sim/core/scsi_target_model.h"
#include "sim/machine/scenario.h"
#include "sim/storage/flash_drive.h"

namespace sim {

// The "line" key of a device; throws JsonError naming the bad key.
LineSpec line_from(const common::json::CheckedReader& node);
nlohmann::json line_to(const LineSpec& line);

// What programs talk to for a device's SCSI `model`: the model itself, or
// a LineDrive over it when it is a flash drive with a "line" key. `unplug`
// may be empty: the drive is then never pulled out.
std::shared_ptr<ScsiTargetModel> line_target(const std::shared_ptr<ScsiTargetModel>& model,
                                             const std::optional<LineSpec>& line,
                                             std::function<void()> unplug);

class LineDrive final : public ScsiTargetModel {
 public:
  // `unplug` is called once, outside the drive's lock, when the drive has
  // worked `unplug_after_ms`.
  LineDrive(std::shared_ptr<storage::FlashDrive> drive, const LineSpec& line,
            std::function<void()> unplug);

  ScsiReply execute(std::span<const uint8_t> cdb, ScsiDirection direction, std::span<uint8_t> data,
                    uint32_t timeout_seconds) override;

 private:
  uint64_t busy_us() const;

  std::shared_ptr<storage::FlashDrive> drive_;
  LineSpec line_;
  std::function<void()> unplug_;
  const uint64_t start_busy_us_;
  std::mutex mutex_;
  uint64_t unwaited_us_ = 0;  // modelled time below one millisecond, carried over
  bool unplugged_ = false;
};

}  // namespace sim
