/*
 * Calls the handle's control message and increments the global VDR_CMD_Cnt only when the result is
 * positive; zero and errors leave it unchanged.
 */
#include "usbflash/control_transfer.h"

#include "usbflash/usb_access.h"

namespace usbflash {

int counted_control(platform::usb::Handle& handle, uint8_t request_type, uint8_t request,
                    uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                    int timeout_ms) {
  int result = handle.control_msg(request_type, request, value, index, data, length, timeout_ms);
  if (result > 0)
    ++VDR_CMD_Cnt;
  return result;
}

}  // namespace usbflash
