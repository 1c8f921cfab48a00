/*
 * Builds the drive's power-on state from a configuration, and reads or writes single controller
 * register bytes through the register memory space.
 */
#include "sim/storage/flash_drive_state.h"

#include <algorithm>

namespace sim::storage {

FlashDriveState::FlashDriveState(const FlashDriveConfig& config)
    : identity(config.identity), disk(config.capacity_blocks * 512, 0), nand(config.nand) {
  set_register(kRegEncryption, 0x01);  // data scrambler on
  set_register(kRegEccSetting, 0x01);
  set_register(kRegFlashAccess, 0x00);
  constexpr char kDeviceId[] = "QRT-VU3A-0001";
  // Copies the ID without its closing NUL; the rest of the 16-byte field stays zero.
  std::copy(std::begin(kDeviceId), std::end(kDeviceId) - 1, device_id.begin());
  lun_config[0x20] = 0x60;
}

uint8_t FlashDriveState::register_at(uint16_t address) const {
  uint8_t value = 0;
  registers.read(address, {&value, 1});
  return value;
}

void FlashDriveState::set_register(uint16_t address, uint8_t value) {
  registers.write(address, {&value, 1});
}

}  // namespace sim::storage
