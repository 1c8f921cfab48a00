#pragma once
// Puts a firmware image into the controller's SPI flash and proves it
// arrived; mode 0 saves the flash to BackUpFW.BIN and mode 4 writes the
// sealed image to FWAddCRC.BIN, both next to the image file unless the
// caller names another file.

#include <cstdint>
#include <string>

#include "platform/files/files.h"
#include "platform/usb/usb.h"

namespace usbflash {

inline constexpr int32_t kDownloadOk = 1;
inline constexpr int32_t kDownloadFailed = 0;  // file, erase wait, output file, bad SPI type
inline constexpr int32_t kDownloadReadError = 7;
inline constexpr int32_t kDownloadCompareError = 8;
inline constexpr int32_t kDownloadNotBlank = 14;

inline constexpr const char* kBackupFileName = "BackUpFW.BIN";
inline constexpr const char* kCrcFileName = "FWAddCRC.BIN";

// kReadBack: the verify read of an update, or the read of a backup.
enum class DownloadPhase { kErase, kBlankCheck, kProgram, kReadBack };

// What a front end learns from a download besides its result.
class DownloadListener {
 public:
  virtual ~DownloadListener() = default;
  // Bytes of the firmware area done in `phase` out of `total`; the erase
  // reports 0 when it starts and `total` when the chip is erased.
  virtual void progress(DownloadPhase phase, uint32_t done, uint32_t total) = 0;
  // The image could not be read, or an output file not written, and why.
  virtual void file_failed(const std::string& path, const platform::files::FileOutcome& why) = 0;
};

// `output_path`: where mode 0 or 4 writes its file; empty: beside the image,
// under the mode's name.
int32_t Firmware_Download_New(platform::usb::Handle& handle, const std::wstring& firmware_path,
                              uint8_t mode, uint8_t spi_type, DownloadListener* listener = nullptr,
                              const std::string& output_path = {});

}  // namespace usbflash
