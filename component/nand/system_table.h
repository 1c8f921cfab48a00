#pragma once
// Building the controller's system tables from the block map left by the
// scan and the system block search.

#include <cstdint>

#include "component/commands/outcome.h"
#include "component/nand/table_build.h"
#include "osprey.h"

namespace osprey::nand {

// Success when every table page is on the flash and enough free VBs are left;
// fills the capacity fields of `system`. The map's CE count is as it was on
// every path, and so is the controller's ECC setting register.
commands::Outcome BuildUFDSystemTable(const TableDevice& device, uint8_t index, UFDBlockMap* map,
                                      UFDFlashInfo* info, UFDSystemInfo* system);

}  // namespace osprey::nand
