#pragma once
// A NAND page read or write that switches the controller to raw access (no
// scrambler, strongest ECC) for the system blocks, and back afterwards.

#include <cstdint>

#include "component/commands/cvcomm_cmd_control.h"

namespace osprey::commands {

// `spare_tag` holds the four tag bytes, the first one lowest. Tags "CIS", and
// "ISP" without bit 6 in C9, mark system pages; "ISP" with bit 6 is an
// ordinary page, and the bit does not travel. A system page succeeds only when
// the register writes before it, its transfer and the restore all did; a
// failed register write sends no page.
int ReadWriteBlock(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t flag,
                   uint8_t cdb_byte7, uint8_t cdb_byte9, uint32_t spare_tag, uint16_t spare_value,
                   uint32_t address, uint32_t length, uint8_t* data);

}  // namespace osprey::commands
