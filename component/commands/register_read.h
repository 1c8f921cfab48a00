#pragma once
// One register byte read with the retries the production steps use.

#include <cstdint>
#include <optional>

#include "component/commands/cvcomm_cmd_control.h"

namespace osprey::commands {

inline constexpr int kRegisterReadTries = 10;

// Up to ten reads of one register byte, `retry_text` traced after each
// failed one; with `reject_unread` a value of 0xFF (what a controller that
// is not ready answers) counts as failed. Nothing when every try failed.
std::optional<uint8_t> read_register_byte(CVCommCMDControl& vendor, platform::scsi::Handle handle,
                                          uint16_t address, bool reject_unread,
                                          const char* retry_text);

// One register byte written; 1 or 0.
int write_register_byte(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint16_t address,
                        uint8_t value);

}  // namespace osprey::commands
