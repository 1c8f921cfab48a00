/*
 * Reads or writes controller memory by register commands, giving each call two tries with a traced
 * pause after each failure.
 */
#include "component/commands/register_methods.h"

#include "component/commands/method_modes.h"
#include "platform/clock/clock.h"
#include "platform/trace/trace.h"

namespace osprey::commands {
namespace {

constexpr int kXdataTries = 2;
constexpr uint32_t kXdataRetryMs = 10;

}  // namespace

int ReadWriteXdata(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t flag,
                   uint16_t address, uint16_t length, uint8_t* data) {
  int result = 0;
  // The loop ends at the first success, so a call that works is sent once.
  for (int attempt = 0; attempt < kXdataTries && !result; ++attempt) {
    result = flag == 1
                 ? vendor.RegisterRead(handle, mode::kRegisterRead, 0, 0, address, length, data)
                 : vendor.RegisterWrite(handle, mode::kRegisterWrite, 0, 0, address, length, data);
    // The pause also follows the last failed try, so a call that fails twice waits twice before
    // returning 0.
    if (!result) {
      platform::trace::debugf(method_text::kRetryXdata, static_cast<unsigned>(address));
      platform::clock::sleep_ms(kXdataRetryMs);
    }
  }
  return result;
}

}  // namespace osprey::commands
