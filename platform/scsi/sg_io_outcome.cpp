/*
 * Turns an SG_IO completion into a Result, checking the ioctl errno, the host status and the
 * driver status in that order; the first failure sets last_error and leaves scsi_status at the
 * preset. Sense bytes are copied in every case.
 */
#include "platform/scsi/sg_io_outcome.h"

#include <algorithm>
#include <cerrno>

namespace platform::scsi {
namespace {

int host_error(uint16_t host_status) {
  switch (host_status) {
    case kHostNoConnect:
    case kHostBadTarget:
      return ENODEV;
    case kHostTimeOut:
      return ETIMEDOUT;
    case kHostAbort:
      return ECANCELED;
    case kHostBusBusy:
    case kHostImmediateRetry:
    case kHostRequeue:
      return EBUSY;
    default:
      return EIO;
  }
}

int driver_error(uint16_t driver_status) {
  // Only the low nibble decides: 0x28 masks to kDriverSense and yields 0, so a command that
  // returned sense data still counts as carried out.
  switch (driver_status & kDriverStatusMask) {
    case kDriverOk:
    case kDriverSense:
      return 0;
    case kDriverTimeout:
      return ETIMEDOUT;
    case kDriverBusy:
      return EBUSY;
    default:
      return EIO;
  }
}

}  // namespace

Result interpret(const SgCompletion& completion, uint8_t status_preset) {
  Result result;
  result.scsi_status = status_preset;
  // Sense beyond kSenseLength bytes is cut off, so the length always fits a uint8_t.
  const size_t sense_length = std::min(completion.sense.size(), result.sense.size());
  std::copy_n(completion.sense.begin(), sense_length, result.sense.begin());
  result.sense_length = static_cast<uint8_t>(sense_length);

  if (completion.ioctl_errno != 0) {
    result.last_error = completion.ioctl_errno;
    return result;
  }
  if (completion.host_status != kHostOk) {
    result.last_error = host_error(completion.host_status);
    return result;
  }
  if (const int error = driver_error(completion.driver_status); error != 0) {
    result.last_error = error;
    return result;
  }
  result.request_ok = true;
  if (completion.status_written)
    result.scsi_status = completion.status;
  return result;
}

}  // namespace platform::scsi
