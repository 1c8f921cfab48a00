#pragma once
// The controller's command families. Each handler answers the command blocks
// of its family and changes the drive's state accordingly.

#include "sim/storage/command.h"
#include "sim/storage/flash_drive_state.h"

namespace sim::storage {

ScsiReply handle_standard(FlashDriveState& state, const Command& command);
ScsiReply handle_register(FlashDriveState& state, const Command& command);
ScsiReply handle_configure_lun(FlashDriveState& state, const Command& command);
ScsiReply handle_lun_settings(FlashDriveState& state, const Command& command);
ScsiReply handle_security(FlashDriveState& state, const Command& command);
ScsiReply handle_cache_clear(FlashDriveState& state, const Command& command);
ScsiReply handle_bridge_access(FlashDriveState& state, const Command& command);
ScsiReply handle_bridge_power(FlashDriveState& state, const Command& command);
ScsiReply handle_control_access(FlashDriveState& state, const Command& command);
ScsiReply handle_isp_access(FlashDriveState& state, const Command& command);
ScsiReply handle_ata_pass_through(FlashDriveState& state, const Command& command);
ScsiReply handle_nand_access(FlashDriveState& state, const Command& command);
ScsiReply handle_word_access(FlashDriveState& state, const Command& command);
ScsiReply handle_block_mark(FlashDriveState& state, const Command& command);
ScsiReply handle_block_status(FlashDriveState& state, const Command& command);
ScsiReply handle_flash_test(FlashDriveState& state, const Command& command);
ScsiReply handle_tlc_test(FlashDriveState& state, const Command& command);

// The reply to a NAND access that failed: out of range is an invalid field,
// anything else a medium error with `asc`.
ScsiReply nand_failure(NandResult result, uint8_t asc);

// The LUN settings family shares its family byte with the word access
// commands; these move whole sectors and say so in byte 8.
bool is_word_access(const Command& command);

}  // namespace sim::storage
