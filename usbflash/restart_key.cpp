/*
 * Picks the four-byte restart key. The default stands unless the environment variable holds
 * exactly eight hex digits, which are then split into bytes, high first.
 */
#include "usbflash/restart_key.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/px720/protocol.h"
#include "platform/trace/trace.h"

namespace usbflash {
namespace {

constexpr size_t kKeyDigits = 8;

}  // namespace

std::array<uint8_t, 4> RestartKey() {
  const char* setting = std::getenv(kRestartKeyVariable);
  // An unset or empty variable falls back quietly, with no trace.
  if (setting == nullptr || *setting == '\0')
    return px720::kDefaultRestartKey;
  std::string_view text = setting;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // All three checks must pass: "0x1A2B3C" has eight characters, but parsing stops at 'x', so
  // `end` falls short and it is rejected.
  if (text.size() != kKeyDigits || error != std::errc() || end != text.data() + text.size()) {
    // A mistyped key would only show up later as a restart that never comes.
    platform::trace::debugf("%s=\"%s\" is not eight hex digits; using the default key\n",
                            kRestartKeyVariable, setting);
    return px720::kDefaultRestartKey;
  }
  // For example, "1A2B3C4D" gives {0x1A, 0x2B, 0x3C, 0x4D}.
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace usbflash
