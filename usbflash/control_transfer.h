#pragma once
// One control transfer on the open device, counted in VDR_CMD_Cnt when it
// moved data.

#include <cstdint>

#include "platform/usb/usb.h"

namespace usbflash {

int counted_control(platform::usb::Handle& handle, uint8_t request_type, uint8_t request,
                    uint16_t value, uint16_t index, uint8_t* data, uint16_t length, int timeout_ms);

}  // namespace usbflash
