#pragma once
// How the outcome of one Linux SG_IO request becomes a pass-through result.
// Kept apart from the ioctl so the mapping can be checked without a device.

#include <cstdint>
#include <span>

#include "platform/scsi/scsi.h"

namespace platform::scsi {

// Host (adapter) status codes of sg_io_hdr.host_status.
inline constexpr uint16_t kHostOk = 0x00;
inline constexpr uint16_t kHostNoConnect = 0x01;
inline constexpr uint16_t kHostBusBusy = 0x02;
inline constexpr uint16_t kHostTimeOut = 0x03;
inline constexpr uint16_t kHostBadTarget = 0x04;
inline constexpr uint16_t kHostAbort = 0x05;
inline constexpr uint16_t kHostImmediateRetry = 0x0c;
inline constexpr uint16_t kHostRequeue = 0x0d;

// Driver status codes of sg_io_hdr.driver_status (low nibble; the high
// nibble holds suggestions that say nothing about success).
inline constexpr uint16_t kDriverOk = 0x00;
inline constexpr uint16_t kDriverBusy = 0x01;
inline constexpr uint16_t kDriverTimeout = 0x06;
inline constexpr uint16_t kDriverSense = 0x08;
inline constexpr uint16_t kDriverStatusMask = 0x0f;

struct SgCompletion {
  int ioctl_errno = 0;  // 0 when the ioctl itself returned 0
  uint8_t status = 0;   // full SCSI status byte
  uint16_t host_status = kHostOk;
  uint16_t driver_status = kDriverOk;
  bool status_written = true;  // false: the target never reached its status phase
  std::span<const uint8_t> sense;
};

// A failed ioctl, or a host or driver failure (time-out, abort, lost
// connection) fails the request even when sense data came back; such a
// command's status is the preset, as no status was written.
Result interpret(const SgCompletion& completion, uint8_t status_preset);

}  // namespace platform::scsi
