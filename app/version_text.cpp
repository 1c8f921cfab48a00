/*
 * Turns four firmware version bytes into display text and into one 32-bit number with each byte
 * BCD-decoded.
 */
#include "app/version_text.h"

#include "app/kestrel_texts.h"
#include "common/px720/image_layout.h"
#include "platform/trace/trace.h"

namespace app {

std::wstring VersionText(const uint8_t version[4]) {
  return platform::trace::format(kVersionFormat, version[0], version[1], version[2], version[3]);
}

uint32_t PackBcdVersion(const uint8_t version[4]) {
  uint32_t packed = 0;
  // Shifting before each OR leaves byte 0 in the top byte after four passes.
  for (int i = 0; i < 4; ++i)
    packed = packed << 8 | static_cast<uint32_t>(usbflash::BcdToNumber(version[i]));
  return packed;
}

}  // namespace app
