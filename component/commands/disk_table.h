#pragma once
// The caller's table of open disk handles, indexed by the low 8 bits of a
// disk index.

#include <cstdint>

#include "platform/scsi/scsi.h"

namespace osprey::commands {

using DiskTable = platform::scsi::Handle*;

// A missing table gives the invalid handle, so the command fails.
inline platform::scsi::Handle handle_at(DiskTable table, uint8_t index) {
  return table != nullptr ? table[index] : platform::scsi::kInvalidHandle;
}

}  // namespace osprey::commands
