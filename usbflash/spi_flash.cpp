/*
 * Each SPI flash operation is one vendor control transfer through counted_control, returning 1 for
 * success and 0 for failure. Data reads and writes pack the address's low byte with the SPI
 * command into wValue, and its high byte into wIndex above a fixed base. SPI_Wait_Ready is built
 * on SPI_Read_Status: it polls until it gets two ready answers in a row, a failed poll, or its
 * poll limit.
 */
#include "usbflash/spi_flash.h"

#include "common/px720/protocol.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"
#include "usbflash/control_transfer.h"

namespace usbflash {

namespace usb = platform::usb;
namespace trace = platform::trace;

namespace {

// SPI_Wait_Ready presets the status to this before every poll, so a reply with no byte leaves this
// value rather than the previous poll's.
constexpr uint8_t kStatusUnknownBusy = 0x7F;
// A busy reading between two ready ones resets the count, so the ready answers must come back to
// back.
constexpr uint32_t kReadyStreakNeeded = 2;

// The common rule of the SPI requests without a data stage to read: any
// non-negative result is success.
int32_t spi_request(usb::Handle& handle, uint8_t request_type, uint8_t request, uint16_t value,
                    uint16_t index, uint8_t* data, uint16_t length, int timeout_ms,
                    const wchar_t* error_line) {
  // Only a negative result fails, so a transfer that moved zero bytes still counts as success.
  if (counted_control(handle, request_type, request, value, index, data, length, timeout_ms) < 0) {
    trace::debug(std::wstring_view(error_line));
    return 0;
  }
  return 1;
}

uint16_t data_value(uint16_t address, uint8_t command) {
  // Example: address 0x1234 with command 0x03 gives wValue 0x3403.
  return static_cast<uint16_t>(((address & 0xFF) << 8) | command);
}

uint16_t data_index(uint16_t address) {
  // Example: address 0x1234 gives kSpiDataIndexBase + 0x12.
  return static_cast<uint16_t>(px720::kSpiDataIndexBase + (address >> 8));
}

}  // namespace

int32_t SPI_WriteEN(usb::Handle& handle, uint8_t command) {
  return spi_request(handle, px720::kRequestTypeOut, px720::kRequestSpiWriteEnable, command, 0,
                     nullptr, 0, px720::kTimeoutMs, L"\tSPI_WriteEN_Error");
}

int32_t SPI_Chip_Erase(usb::Handle& handle, uint8_t command) {
  // It gets its own timeout, not the one the other requests share.
  return spi_request(handle, px720::kRequestTypeOut, px720::kRequestSpiChipErase, command, 0,
                     nullptr, 0, px720::kChipEraseTimeoutMs, L"\tSPI_Chip_Erase_Error");
}

int32_t SPI_WriteSTS(usb::Handle& handle, uint8_t command) {
  int32_t result = spi_request(handle, px720::kRequestTypeOut, px720::kRequestSpiWriteStatus,
                               command, 0, nullptr, 0, px720::kTimeoutMs, L"\tSPI_WriteSTS_Error");
  // The sleep also runs when the request failed, so every call pays the settle time.
  platform::clock::sleep_ms(kWriteStatusSettleMs);
  return result;
}

int32_t SPI_Read_Status(usb::Handle& handle, uint8_t command, uint8_t& status) {
  uint8_t byte = 0;
  int result = counted_control(handle, px720::kRequestTypeIn, px720::kRequestSpiReadStatus, command,
                               0, &byte, 1, px720::kTimeoutMs);
  if (result < 0) {
    trace::debugf(L"\tSPI_Read_Error");
    return 0;
  }
  // A zero-byte reply still returns 1 but leaves `status` as the caller set it.
  if (result > 0)
    status = byte;
  return 1;
}

int32_t SPI_Read_Data(usb::Handle& handle, uint16_t address, uint8_t command, uint8_t* buffer,
                      size_t offset, uint16_t length) {
  // A short read leaves stale bytes in the buffer: it is no read at all.
  int result = counted_control(handle, px720::kRequestTypeIn, px720::kRequestSpiReadData,
                               data_value(address, command), data_index(address), buffer + offset,
                               length, px720::kTimeoutMs);
  // A negative result is also below `length`, so transfer errors and short reads both fail here.
  // The buffer must hold offset + length bytes.
  if (result < length) {
    trace::debugf(L"\tSPI_Read_Error");
    return 0;
  }
  return 1;
}

int32_t SPI_Write_Data(usb::Handle& handle, uint16_t address, uint8_t command, const uint8_t* data,
                       uint16_t length) {
  // The transfer only reads from the buffer on the way out.
  return spi_request(handle, px720::kRequestTypeOut, px720::kRequestSpiWriteData,
                     data_value(address, command), data_index(address), const_cast<uint8_t*>(data),
                     length, px720::kTimeoutMs, L"\tSPI_Write_Data_Error");
}

int32_t SPI_Wait_Ready(usb::Handle& handle, uint8_t read_status_command) {
  uint8_t status = 0;
  uint32_t ready_streak = 0;
  uint32_t polls = 0;
  int32_t result = 0;
  while (true) {
    // A poll that brings no byte is no ready answer.
    status = kStatusUnknownBusy;
    // A failed status request ends the wait at once with 0, with no retry.
    if (!SPI_Read_Status(handle, read_status_command, status))
      break;
    if (status & px720::kStatusBusyMask) {
      ready_streak = 0;
    } else if (++ready_streak == kReadyStreakNeeded) {
      result = 1;
      break;
    }
    // The first ready answer is also followed by a sleep. So ready, ready returns after one
    // interval with polls 1, and busy, ready, ready returns with polls 2.
    platform::clock::sleep_ms(kWaitReadyPollIntervalMs);
    // The limit bounds the wait at about 30000 × 500 ms = 15000 s, plus transfer time.
    if (++polls >= kWaitReadyPollLimit)
      break;
  }
  // Waits of one or two intervals are not traced.
  if (polls > 2)
    trace::debugf(L"  Wait_Cnt=%d\n", static_cast<int>(polls));
  return result;
}

}  // namespace usbflash
