#include "usbflash/image_version.h"

#include <optional>
#include <vector>

#include "platform/files/files.h"
#include "platform/trace/trace.h"
#include "usbflash/px720_protocol.h"

namespace usbflash {

ImageVersionRead ReadBinFileVersion(const std::wstring& firmware_path) {
  const std::string path = platform::trace::narrow(firmware_path);
  if (!platform::files::file_exists(path)) {
    platform::trace::debugf(L"File NOT Exist");
    return {ImageVersionRead::Status::kNotExist};
  }
  // Enough for both layouts; a shorter file yields the no-version mark.
  std::optional<std::vector<uint8_t>> bytes =
      platform::files::read_file(path, px720::kVersionOffsetPlain + 4);
  if (!bytes)
    return {ImageVersionRead::Status::kOpenFailed};
  return {ImageVersionRead::Status::kRead, VersionFromImage(*bytes)};
}

}  // namespace usbflash
