#pragma once
// Register reads and writes that the controller may refuse while it is busy,
// so they are tried again.

#include <cstdint>

#include "component/commands/cvcomm_cmd_control.h"

namespace osprey::commands {

// Flag 1 reads, any other value writes; two tries, 10 ms apart.
int ReadWriteXdata(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t flag,
                   uint16_t address, uint16_t length, uint8_t* data);

}  // namespace osprey::commands
