#pragma once
// Facts of the PX720 controller's USB interface: identities, vendor request
// codes, register addresses, time-outs and the firmware area. Shared by the
// host side (usbflash) and the simulated controller, so both speak the same
// protocol from one definition.

#include <array>
#include <cstdint>

namespace px720 {

struct UsbId {
  uint16_t vendor_id;
  uint16_t product_id;
};

// Tested in this order; the first device in bus order that matches any pair wins.
inline constexpr std::array<UsbId, 6> kSupportedDevices = {{
    {0x0800, 0x0800},
    {0x2109, 0x0100},
    {0x2109, 0x0101},
    {0x2109, 0x0102},
    {0x17EF, 0x7211},
    {0x17EF, 0x7212},
}};

// bmRequestType: vendor request to the device.
inline constexpr uint8_t kRequestTypeIn = 0xC0;
inline constexpr uint8_t kRequestTypeOut = 0x40;

// bRequest codes.
inline constexpr uint8_t kRequestRegister = 0xE0;
inline constexpr uint8_t kRequestVersion = 0xE2;
inline constexpr uint8_t kRequestRestartA = 0xA0;
inline constexpr uint8_t kRequestRestartB = 0xB0;
inline constexpr uint8_t kRequestSpiWriteEnable = 0xD4;
inline constexpr uint8_t kRequestSpiChipErase = 0xD1;
inline constexpr uint8_t kRequestSpiWriteStatus = 0xD8;
inline constexpr uint8_t kRequestSpiReadStatus = 0xC2;
inline constexpr uint8_t kRequestSpiReadData = 0xC4;
inline constexpr uint8_t kRequestSpiWriteData = 0xDC;

// Register requests: wValue = (address low byte << 8) | operation, wIndex = address high byte.
inline constexpr uint8_t kRegisterOpRead = 0x01;
inline constexpr uint8_t kRegisterOpWrite = 0x02;
inline constexpr uint16_t kVersionValue = 0x0001;
inline constexpr uint16_t kVersionLength = 4;
// SPI data requests: wValue = (address low byte << 8) | command, wIndex = this | address high byte.
inline constexpr uint16_t kSpiDataIndexBase = 0x0100;

inline constexpr int kTimeoutMs = 1000;
inline constexpr int kChipEraseTimeoutMs = 5000;

// Registers.
inline constexpr uint16_t kRegWriteProtect = 0x0003;
inline constexpr uint8_t kWriteProtectReleaseBits = 0x44;
inline constexpr uint8_t kWriteProtectReleasedBit = 0x04;
inline constexpr uint16_t kRegReady = 0x00F7;
inline constexpr uint8_t kReadyBusyBit = 0x80;  // set: not ready for programming
inline constexpr std::array<uint16_t, 3> kPreparationRegisters = {0x0015, 0x0019, 0x001C};
inline constexpr std::array<uint8_t, 3> kPreparationValues = {0x7F, 0x00, 0x02};
inline constexpr std::array<uint16_t, 4> kRestartKeyRegisters = {0x2AE2, 0x2AE3, 0x2AE4, 0x2AE5};

// The restart key that our simulated controller expects. A real controller
// model has its own fixed key: set it through QRT_PX720_RESTART_KEY (see
// usbflash/restart_key.h).
inline constexpr std::array<uint8_t, 4> kDefaultRestartKey = {0x50, 0x58, 0x37, 0x32};

// SPI flash status byte: either bit set means busy.
inline constexpr uint8_t kStatusBusyMask = 0x03;
// SST parts need this enable-write-status command before the status write.
inline constexpr uint8_t kSstEnableWriteStatus = 0x50;

// Firmware area in the SPI flash, and the image file that fills it.
inline constexpr uint32_t kFirmwareAreaSize = 0xC000;
inline constexpr uint32_t kCrcOffset = 0xBFFE;  // CRC-16 of bytes before it, low byte first
inline constexpr uint32_t kVersionOffsetMarked = 0x1003;
inline constexpr uint32_t kVendorWordOffsetA = 0x1007;  // 0x2109 or 0x17EF
inline constexpr uint32_t kVendorWordOffsetB = 0x100F;  // 0x2109 only
inline constexpr uint32_t kVersionOffsetPlain = 0x4000;
inline constexpr uint8_t kNoVersionMark = 0xFF;

}  // namespace px720
