/*
 * Translates errno values into the platform's error codes with one switch.
 */
#include "platform/devices/error_codes.h"

#include <cerrno>

namespace platform::devices {

int platform_error_code(int errno_value) {
  switch (errno_value) {
    // Success must stay 0 rather than fall into the general-failure default.
    case 0:
      return 0;
    case EPERM:
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
      return ERROR_BUSY;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENODEV:
    case ENXIO:
      return ERROR_NOT_READY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace platform::devices
