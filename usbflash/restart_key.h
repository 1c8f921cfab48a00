#pragma once
// The controller's restart key, written to registers 0x2AE2..0x2AE5 before the
// restart requests. The default is the key our simulated controller expects;
// a real controller model needs its own, given as eight hex digits in
// QRT_PX720_RESTART_KEY (e.g. "50583732").

#include <array>
#include <cstdint>

namespace usbflash {

inline constexpr const char* kRestartKeyVariable = "QRT_PX720_RESTART_KEY";

// The key in force: the setting when it holds eight hex digits, else the default.
std::array<uint8_t, 4> RestartKey();

}  // namespace usbflash
