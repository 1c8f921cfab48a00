#pragma once

#include "sim/machine/model_factories.h"

namespace sim {

// "px720": the simulated controller. Settings: "firmware_version" (what the
// flash holds at first, "82.08.09.01"), and "chip", "erase_busy_polls",
// "restarts_needed", "restart_key" as the controller model reads them.
// State: px720.json (registers, status, options) and flash.bin.
DeviceModels make_px720(const UsbDeviceSpec& spec, const StateDir& state);

}  // namespace sim
