#pragma once
// Changing the bridge's suspend switch or timer: the live setting through the
// power command, and the stored configuration page, written back together
// with the firmware area that the bridge keeps beside it.

#include <cstdint>

#include "component/commands/cvcomm_cmd_control.h"

namespace osprey::commands {

// 1 when the live setting, every firmware piece and the page were written.
// Nothing is written unless the firmware area and the page were both read
// whole first.
int EnableDisableSuspned_USD(CVCommCMDControl& vendor, platform::scsi::Handle handle,
                             uint8_t enable);
int SetTimer_USD(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint16_t timer);

}  // namespace osprey::commands
