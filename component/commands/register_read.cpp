/*
 * Reads one register byte with up to kRegisterReadTries attempts, and writes one byte with a
 * single command.
 */
#include "component/commands/register_read.h"

#include "component/commands/method_modes.h"
#include "platform/trace/trace.h"

namespace osprey::commands {

std::optional<uint8_t> read_register_byte(CVCommCMDControl& vendor, platform::scsi::Handle handle,
                                          uint16_t address, bool reject_unread,
                                          const char* retry_text) {
  constexpr uint8_t kUnread = 0xFF;
  for (int attempt = 0; attempt < kRegisterReadTries; ++attempt) {
    // Preset to 0xFF before each try, so with reject_unread a read that leaves the byte unchanged
    // looks the same as an unready answer.
    uint8_t value = kUnread;
    if (vendor.RegisterRead(handle, mode::kRegisterRead, 0, 0, address, 1, &value) &&
        !(reject_unread && value == kUnread))
      return value;
    // Traced after every failed try, including the last one.
    platform::trace::debug(retry_text);
  }
  return std::nullopt;
}

int write_register_byte(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint16_t address,
                        uint8_t value) {
  return vendor.RegisterWrite(handle, mode::kRegisterWrite, 0, 0, address, 1, &value);
}

}  // namespace osprey::commands
