#include "usbflash/restart_key.h"

#include <cstdlib>
#include <string_view>

#include "usbflash/px720_protocol.h"

namespace usbflash {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<uint8_t, 4> RestartKey() {
  const char* setting = std::getenv(kRestartKeyVariable);
  if (setting == nullptr || std::string_view(setting).size() != 8)
    return px720::kDefaultRestartKey;
  std::array<uint8_t, 4> key{};
  for (size_t i = 0; i < key.size(); ++i) {
    int high = hex_digit(setting[2 * i]);
    int low = hex_digit(setting[2 * i + 1]);
    if (high < 0 || low < 0)
      return px720::kDefaultRestartKey;
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return key;
}

}  // namespace usbflash
