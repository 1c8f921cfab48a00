#pragma once
// Everything the simulated flash-drive controller remembers: the disk, the
// controller's memory spaces, LUN and security settings, the bridge's
// settings and firmware, and the NAND flash.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/storage/bridge_page.h"
#include "sim/storage/flash_test_state.h"
#include "sim/storage/nand_array.h"
#include "sim/storage/sparse_store.h"

namespace sim::storage {

struct DriveIdentity {
  std::string vendor = "QRT";          // INQUIRY bytes 8..15
  std::string product = "Flash Disk";  // bytes 16..31
  std::string revision = "1.00";       // bytes 32..35
  std::string vendor_tag = "VU3A";     // bytes 36..39
  std::string serial = "0123456789AB";
};

struct FlashDriveConfig {
  DriveIdentity identity;
  uint64_t capacity_blocks = (8ull << 30) / 512;  // 8 GiB
  NandGeometry nand;
};

struct LunSettings {
  uint8_t type = 0;
  uint8_t number = 0;
  std::array<uint8_t, 5> id{};
  uint8_t log_index = 0;
  std::array<uint8_t, 10> hid_index{};
  uint8_t write_protect = 0;
  uint32_t device_changes = 0;
  uint32_t media_changes = 0;
};

struct SecurityStore {
  std::vector<uint8_t> password;  // empty: none set
  uint8_t fw_key = 0x5A;
  bool unlocked = false;
};

struct BridgeState {
  static constexpr size_t kConfigPageBytes = 256;
  static constexpr size_t kFirmwareBytes = 0x6000;
  static constexpr size_t kFirmwarePiece = 0x1000;  // the most one command moves
  static constexpr size_t kPartitionBytes = 4096;
  static constexpr uint64_t kSpiBytes = 512 * 1024;

  std::array<uint8_t, 4> power_info{0x01, 0x00, 0x00, 0x00};
  std::vector<uint8_t> config_page = default_config_page(kConfigPageBytes);
  std::vector<uint8_t> firmware = std::vector<uint8_t>(kFirmwareBytes, 0xFF);
  std::vector<uint8_t> partition = std::vector<uint8_t>(kPartitionBytes, 0);
  SparseStore spi{kSpiBytes, 0xFF};
  uint8_t button = 0;
  uint8_t bist = 0;  // 0: self test passed
  uint8_t connect = 1;
  bool suspend = false;
  uint16_t timer = 0;
  uint8_t led = 0;
};

struct ControlState {
  static constexpr size_t kRecordBytes = 64;
  static constexpr uint64_t kIspBytes = 16ull << 20;  // 24-bit download addresses

  uint8_t sys_ready = 1;
  std::vector<uint8_t> sys_address = std::vector<uint8_t>(kRecordBytes, 0);
  std::vector<uint8_t> flash_method = std::vector<uint8_t>(kRecordBytes, 0);
  SparseStore isp{kIspBytes, 0xFF};
  uint32_t isp_segments_ended = 0;
  uint32_t cpu_resets = 0;
  uint32_t cache_clears = 0;
  // TEST UNIT READY answers NOT READY this many times after each CPU reset.
  uint32_t not_ready_after_reset = 0;
  uint32_t not_ready_left = 0;
};

struct RegisterWrite {
  uint16_t address = 0;
  uint8_t value = 0;
  bool operator==(const RegisterWrite&) const = default;
};

struct FlashDriveState {
  static constexpr uint64_t kMemoryBytes = 0x10000;
  static constexpr size_t kLunConfigBytes = 48;
  static constexpr size_t kDeviceIdBytes = 16;
  static constexpr uint64_t kLunDataBytes = 1ull << 20;

  explicit FlashDriveState(const FlashDriveConfig& config = {});

  DriveIdentity identity;
  SparseStore disk;
  bool medium_loaded = true;
  std::vector<uint8_t> last_sense;

  SparseStore code_memory{kMemoryBytes, 0};
  SparseStore data_memory{kMemoryBytes, 0};
  SparseStore registers{kMemoryBytes, 0};
  // Every register byte written, in order (not persisted).
  std::vector<RegisterWrite> register_writes;

  std::vector<uint8_t> lun_config = std::vector<uint8_t>(kLunConfigBytes, 0);
  std::vector<uint8_t> device_id = std::vector<uint8_t>(kDeviceIdBytes, 0);
  SparseStore lun_data{kLunDataBytes, 0};
  LunSettings lun;
  SecurityStore security;
  BridgeState bridge;
  ControlState control;
  NandArray nand;
  FlashTestState flash_test;

  uint64_t capacity_blocks() const { return disk.size() / 512; }
  uint8_t register_at(uint16_t address) const;
  void set_register(uint16_t address, uint8_t value);
};

// Controller registers the production functions use, with their power-on values.
inline constexpr uint16_t kRegChipControl = 0x001C;
inline constexpr uint16_t kRegFlashAccess = 0x2600;
inline constexpr uint16_t kRegEccSetting = 0x2608;
inline constexpr uint16_t kRegEncryption = 0x2809;

}  // namespace sim::storage
