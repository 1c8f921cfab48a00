#pragma once
// Command blocks as they travel: the standard ones and the vendor family.
// Only bytes are placed here; which values a method passes is its own
// business.

#include <array>
#include <cstdint>

#include "osprey.h"

namespace osprey::commands {

struct CommandBlock {
  std::array<uint8_t, 16> bytes{};
  uint8_t length = 0;  // the declared command block length
};

// TestCommandBlock, the record from which the test and ATA commands take
// their whole command block, is the caller's: see osprey.h.

namespace cdb {

// Standard commands.
CommandBlock inquiry();
CommandBlock test_unit_ready();
CommandBlock read_capacity();
CommandBlock read10(uint32_t block_address, uint32_t byte_count);
CommandBlock write10(uint32_t block_address, uint32_t byte_count);
CommandBlock start_stop_unit(uint8_t byte4);

// Vendor commands: 16 bytes, EE and the sub-code first.
CommandBlock register_access(uint8_t access_kind, uint16_t address, uint16_t length);
CommandBlock configure_lun(uint8_t sub_code, uint32_t address, uint16_t length,
                           bool length_in_sectors);
// LUN configuration and security configuration share one shape.
CommandBlock config_page(uint8_t sub, uint8_t cdb_byte6, uint8_t cdb_byte11, uint16_t length);
CommandBlock cache_clear();

struct UsdAccess {
  uint8_t mode = 0;
  uint8_t cdb_byte11 = 0;
  uint8_t cdb_byte12 = 0;
  uint8_t cdb_byte13 = 0;
  uint32_t address = 0;
  uint16_t length = 0;
};
CommandBlock usd_access(const UsdAccess& access, bool write);
CommandBlock usd_power(uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t cdb_byte12, uint16_t length);
CommandBlock isp_access(uint8_t mode, uint32_t address);
CommandBlock control_access(uint8_t mode, uint8_t cdb_byte11, uint32_t address, uint16_t length,
                            bool write);
CommandBlock spare_access(uint8_t mode, uint8_t cdb_byte9, uint8_t cdb_byte10, uint32_t address,
                          uint16_t length);

// Page access of the block (0x95) and word (0x65) families.
struct PageAccess {
  uint8_t mode = 0;
  uint8_t cdb_byte7 = 0;
  uint8_t cdb_byte9 = 0;
  uint32_t address = 0;  // C2-C5
  uint32_t length = 0;   // travels in sectors in C8
};
struct SpareValues {
  uint32_t value32 = 0;  // C10-C13, lowest byte first
  uint16_t value16 = 0;  // C14-C15, lowest byte first
};
CommandBlock block_access_read(const PageAccess& access);
CommandBlock block_access_write(const PageAccess& access, const SpareValues& spare);
CommandBlock word_access_read(const PageAccess& access);
CommandBlock word_access_write(const PageAccess& access, const SpareValues& spare);

CommandBlock block_operation(uint8_t mode, uint32_t address);
CommandBlock block_mark(uint8_t mode, uint32_t address, uint8_t cdb_byte8, uint8_t cdb_byte11,
                        uint8_t cdb_byte12);
struct BlockStatus {
  uint8_t mode = 0;
  uint32_t address = 0;
  uint16_t length = 0;
  uint8_t cdb_byte9 = 0, cdb_byte10 = 0, cdb_byte11 = 0, cdb_byte12 = 0;
};
CommandBlock block_status(const BlockStatus& status);

// The 0xF8 family.
CommandBlock flash_test_read(uint8_t mode, uint8_t ce, uint8_t ch, uint16_t block, uint8_t c3);
CommandBlock flash_mode(uint8_t mode);  // SetThreeSLCVB and FillMainFIFO
CommandBlock copy_slc_to_tlc(uint8_t mode, uint16_t block, uint8_t c3, uint16_t value);
CommandBlock mlc_vb_write(uint8_t mode, uint16_t block, uint16_t value);

CommandBlock from_test_block(const TestCommandBlock& block);

}  // namespace cdb
}  // namespace osprey::commands
