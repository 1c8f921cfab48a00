/*
 * Reads the start of a firmware image and lets VersionFromImage pick the version out of it. A
 * missing file and a failed read each return the no-version mark with a status and the reason, so
 * the caller can tell the three outcomes apart.
 */
#include "usbflash/image_version.h"

#include <optional>
#include <vector>

#include "common/px720/protocol.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/trace/trace.h"

namespace usbflash {

ImageVersionRead ReadBinFileVersion(const std::wstring& firmware_path) {
  const std::string path = platform::text::narrow(firmware_path);
  if (!platform::files::file_exists(path)) {
    platform::trace::debugf(L"File NOT Exist");
    // The outcome of inspecting the path goes back with the result, so the caller can say why the
    // file counts as missing.
    return {ImageVersionRead::Status::kNotExist,
            {0xFF, 0, 0, 0},
            platform::files::inspect_regular_file(path)};
  }
  // Enough for both layouts; a shorter file yields the no-version mark.
  platform::files::FileOutcome problem;
  std::optional<std::vector<uint8_t>> bytes =
      platform::files::read_file(path, px720::kVersionOffsetPlain + 4, &problem);
  // read_file filled `problem` when it failed, and that becomes the result's reason.
  if (!bytes)
    return {ImageVersionRead::Status::kOpenFailed, {0xFF, 0, 0, 0}, problem};
  // No reason is given on success.
  return {ImageVersionRead::Status::kRead, VersionFromImage(*bytes), {}};
}

}  // namespace usbflash
