#pragma once
// Bridge accesses that more than one method shares: the configuration and
// firmware areas, and the command blocks of the SPI and ATA pass-through.

#include <cstdint>

#include "component/commands/command_block.h"
#include "component/commands/cvcomm_cmd_control.h"

namespace osprey::commands {

// Flag 1 reads with C11 1; any other flag writes and travels as C11.
int bridge_area_access(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t area_mode,
                       uint8_t flag, uint8_t cdb_byte12, uint8_t cdb_byte13, uint32_t address,
                       uint16_t length, uint8_t* data);

// EE 80, the address, 7F, the length, bits 4-11 of `value16`, the byte, the
// operation and `value32`; bit 0 of the operation selects a read.
TestCommandBlock spi_command_block(uint8_t operation, uint32_t value32, uint32_t address,
                                   uint8_t byte, uint16_t value16, uint16_t length);

// ATA PASS-THROUGH (12), PIO data-in, IDENTIFY DEVICE to device 0xA0.
TestCommandBlock ata_identify_block();

}  // namespace osprey::commands
