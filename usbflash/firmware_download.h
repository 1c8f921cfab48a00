#pragma once
// Puts a firmware image into the controller's SPI flash and proves it
// arrived; mode 0 saves the flash to BackUpFW.BIN and mode 4 writes the
// sealed image to FWAddCRC.BIN, both next to the image file.

#include <cstdint>
#include <string>

#include "platform/usb/usb.h"

namespace usbflash {

inline constexpr int32_t kDownloadOk = 1;
inline constexpr int32_t kDownloadFailed = 0;  // file, erase wait, output file, bad SPI type
inline constexpr int32_t kDownloadReadError = 7;
inline constexpr int32_t kDownloadCompareError = 8;
inline constexpr int32_t kDownloadNotBlank = 14;

inline constexpr const char* kBackupFileName = "BackUpFW.BIN";
inline constexpr const char* kCrcFileName = "FWAddCRC.BIN";

int32_t Firmware_Download_New(platform::usb::Handle& handle, const std::wstring& firmware_path,
                              uint8_t mode, uint8_t spi_type);

}  // namespace usbflash
