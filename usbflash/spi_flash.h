#pragma once
// SPI flash primitives: each sends one vendor request telling the controller
// which SPI command to issue. Results: 1 success, 0 failure.

#include <cstddef>
#include <cstdint>

#include "platform/usb/usb.h"

namespace usbflash {

int32_t SPI_WriteEN(platform::usb::Handle& handle, uint8_t command);
int32_t SPI_Chip_Erase(platform::usb::Handle& handle, uint8_t command);
// Sleeps 1000 ms after the request, whatever its result.
int32_t SPI_WriteSTS(platform::usb::Handle& handle, uint8_t command);
int32_t SPI_Read_Status(platform::usb::Handle& handle, uint8_t command, uint8_t& status);
int32_t SPI_Read_Data(platform::usb::Handle& handle, uint16_t address, uint8_t command,
                      uint8_t* buffer, size_t offset, uint16_t length);
int32_t SPI_Write_Data(platform::usb::Handle& handle, uint16_t address, uint8_t command,
                       const uint8_t* data, uint16_t length);

// Polls the status every 500 ms until it reads ready twice in a row;
// 0 after a failed poll or 30000 polls.
int32_t SPI_Wait_Ready(platform::usb::Handle& handle, uint8_t read_status_command);

inline constexpr uint32_t kWaitReadyPollLimit = 30000;
inline constexpr uint32_t kWaitReadyPollIntervalMs = 500;
inline constexpr uint32_t kWriteStatusSettleMs = 1000;

}  // namespace usbflash
