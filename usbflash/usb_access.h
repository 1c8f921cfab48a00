#pragma once
// The road to the controller: find and open it, register and vendor
// requests, and the two operations the application uses. Every operation
// opens the device and closes it again before it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/usb/usb.h"
#include "usbflash/vendor_request.h"

namespace usbflash {

class DownloadListener;

// Control transfers that moved at least one data byte, over the whole run.
// The update workflow prints and resets it.
extern int32_t VDR_CMD_Cnt;

struct DeviceIdentity {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
};
// Identity of the device the last search opened; zero while a search runs
// and when it found nothing.
extern DeviceIdentity LastDeviceIdentity;

// AccessDevice codes.
inline constexpr uint8_t kAccessReadRegister = 2;
inline constexpr uint8_t kAccessWriteRegister = 3;
inline constexpr uint8_t kAccessVendorRequest = 9;
inline constexpr uint8_t kAccessPresence = 0xFF;

// Libusb_FW_DL / Firmware_Download_New modes.
inline constexpr uint8_t kModeBackup = 0;
inline constexpr uint8_t kModeUpdate = 1;
inline constexpr uint8_t kModeWriteCrcFile = 4;

// Whether the descriptor names one of the controllers this updater serves.
bool is_supported(const platform::usb::DeviceDescriptor& descriptor);

// Expects usb init/find_busses/find_devices done; null when no supported
// device is found or it cannot be opened.
std::unique_ptr<platform::usb::Handle> Open_Matching_Device();

int32_t Read_Register(platform::usb::Handle& handle, uint16_t address, uint8_t& value);
int32_t Write_Register(platform::usb::Handle& handle, uint16_t address, uint8_t value);

// Sends what the record describes; a read answers into the record.
int32_t VDR_Test(VendorRequestRecord& record, platform::usb::Handle& handle);

int32_t AccessDevice(VendorRequestRecord& record, uint8_t code, uint16_t address, uint8_t value);

// Modes 0, 1 and 4 run Firmware_Download_New and return its result
// (see firmware_download.h); any other mode returns 0.
int32_t Libusb_FW_DL(uint8_t mode, const std::wstring& firmware_path, uint8_t spi_type,
                     DownloadListener* listener = nullptr, const std::string& output_path = {});

}  // namespace usbflash
