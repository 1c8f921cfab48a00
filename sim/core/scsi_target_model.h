#pragma once
// A simulated SCSI target (a disk behind SG_IO): one command in, status,
// sense and data out. Used in process and by the umockdev harness alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

enum class ScsiDirection { kNone, kToDevice, kFromDevice };

// How the transfer ended on the host side, before any SCSI status.
enum class ScsiHostResult {
  kOk,
  kTimedOut,  // the command did not finish within its time-out
  kAborted,   // the host aborted it
  kNoStatus,  // the device never wrote a status
};

struct ScsiReply {
  ScsiHostResult host = ScsiHostResult::kOk;
  uint8_t status = 0;          // 0 GOOD, 2 CHECK CONDITION
  std::vector<uint8_t> sense;  // fixed-format sense data when status is 2
  size_t transferred = 0;      // data bytes moved
};

inline constexpr uint8_t kScsiGood = 0x00;
inline constexpr uint8_t kScsiCheckCondition = 0x02;

class ScsiTargetModel {
 public:
  virtual ~ScsiTargetModel() = default;
  // `data` is the caller's buffer: read for kToDevice, filled for kFromDevice.
  virtual ScsiReply execute(std::span<const uint8_t> cdb, ScsiDirection direction,
                            std::span<uint8_t> data, uint32_t timeout_seconds) = 0;
};

}  // namespace sim
