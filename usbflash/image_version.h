#pragma once
// The file side of reading an image's version; the dialog adds its own
// traces and the button rule around it.

#include <string>

#include "common/px720/image_layout.h"
#include "platform/files/files.h"

namespace usbflash {

struct ImageVersionRead {
  enum class Status { kRead, kNotExist, kOpenFailed };
  Status status = Status::kNotExist;
  BinVersion version = {0xFF, 0, 0, 0};  // BIN_pVersion; byte 0 0xFF: no version
  platform::files::FileOutcome problem;  // why the file could not be read
};

// Traces "File NOT Exist" for a missing file. The version is the no-version
// mark unless status is kRead (and even then when the version bytes are
// all zero or the file is too short to hold them).
ImageVersionRead ReadBinFileVersion(const std::wstring& firmware_path);

}  // namespace usbflash
