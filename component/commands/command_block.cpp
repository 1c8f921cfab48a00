/*
 * Lays out command blocks byte by byte. Local helpers build the two skeletons, standard with a
 * declared length of 6 or 10 and vendor with 16 bytes starting 0xEE and a sub-code. They also
 * place multi-byte values: put16 and put32 big-endian, put_le lowest byte first for the spare
 * values. Each public cdb function starts from one skeleton and fills only the bytes its command
 * uses, leaving the rest zero. The page-access helpers are shared by the block (0x95) and word
 * (0x65) families, which differ only in where the address goes.
 */
#include "component/commands/command_block.h"

#include <cstddef>

#include "component/commands/command_constants.h"

namespace osprey::commands {
namespace {

// Big-endian: 0x1234 at 7 puts 0x12 in byte 7 and 0x34 in byte 8; callers keep at + 1 below 16.
void put16(CommandBlock& block, size_t at, uint16_t value) {
  block.bytes[at] = static_cast<uint8_t>(value >> 8);
  block.bytes[at + 1] = static_cast<uint8_t>(value);
}

void put32(CommandBlock& block, size_t at, uint32_t value) {
  // High half first, so 0x00012345 at 2 gives bytes 2-5 = 00 01 23 45.
  put16(block, at, static_cast<uint16_t>(value >> 16));
  put16(block, at + 2, static_cast<uint16_t>(value));
}

// Lowest byte first.
void put_le(CommandBlock& block, size_t at, uint32_t value, size_t count) {
  // Count 2 with 0x1234 puts 0x34 at `at` and 0x12 after it; bytes above count are dropped.
  for (size_t i = 0; i < count; ++i)
    block.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

CommandBlock standard(uint8_t length, uint8_t operation) {
  // All sixteen bytes start at zero from the member initializer, so each builder sets only the
  // bytes its command uses; length records how many of them the command declares.
  CommandBlock block;
  block.length = length;
  block.bytes[0] = operation;
  return block;
}

CommandBlock vendor(uint8_t sub_code) {
  CommandBlock block;
  block.length = 16;
  block.bytes[0] = kVendorOp;
  block.bytes[1] = sub_code;
  return block;
}

uint8_t sectors_low(uint32_t length) {
  // Whole sectors, cut to 8 bits: 1024 bytes give 2, 700 give 1, and 131072 (256 sectors) gives 0.
  return static_cast<uint8_t>(length / kSectorSize);
}

CommandBlock sector_transfer(uint8_t operation, uint32_t block_address, uint32_t byte_count) {
  CommandBlock block = standard(10, operation);
  put32(block, 2, block_address);
  // Bytes 7-8 count 512-byte sectors: 65536 bytes give 128; a remainder below one sector is
  // dropped.
  put16(block, 7, static_cast<uint16_t>(byte_count / kSectorSize));
  return block;
}

CommandBlock page_access(uint8_t sub, const cdb::PageAccess& access) {
  CommandBlock block = vendor(sub);
  block.bytes[6] = access.mode;
  block.bytes[7] = access.cdb_byte7;
  block.bytes[8] = sectors_low(access.length);
  block.bytes[9] = access.cdb_byte9;
  return block;
}

CommandBlock page_read(uint8_t sub, const cdb::PageAccess& access) {
  CommandBlock block = page_access(sub, access);
  // The rule holds for reads only; in a write C10-C15 carry the spare values, so C11 is part of
  // value32 there.
  if (access.cdb_byte9 & kRawAccessBit)
    block.bytes[11] = 1;
  return block;
}

CommandBlock page_write(uint8_t sub, const cdb::PageAccess& access, const cdb::SpareValues& spare) {
  CommandBlock block = page_access(sub, access);
  // value32 0x11223344 gives C10-C13 = 44 33 22 11.
  put_le(block, 10, spare.value32, 4);
  put_le(block, 14, spare.value16, 2);
  return block;
}

}  // namespace

namespace cdb {

CommandBlock inquiry() {
  CommandBlock block = standard(6, kOpInquiry);
  block.bytes[1] = kInquiryByte1;
  // 128 fits the single allocation-length byte 4.
  block.bytes[4] = static_cast<uint8_t>(kInquiryLength);
  return block;
}

CommandBlock test_unit_ready() {
  return standard(6, kOpTestUnitReady);
}

CommandBlock read_capacity() {
  // READ CAPACITY(10) is a ten-byte command, but it has always been declared
  // with six; the bytes after the operation code are zero either way.
  return standard(6, kOpReadCapacity);
}

CommandBlock read10(uint32_t block_address, uint32_t byte_count) {
  return sector_transfer(kOpRead10, block_address, byte_count);
}

CommandBlock write10(uint32_t block_address, uint32_t byte_count) {
  return sector_transfer(kOpWrite10, block_address, byte_count);
}

CommandBlock start_stop_unit(uint8_t byte4) {
  CommandBlock block = standard(6, kOpStartStopUnit);
  block.bytes[4] = byte4;
  return block;
}

CommandBlock register_access(uint8_t access_kind, uint16_t address, uint16_t length) {
  CommandBlock block = vendor(kSubRegister);
  // Address in bytes 4-5 and length in 7-8, both big-endian; bytes 2-3 stay 0.
  put16(block, 4, address);
  block.bytes[6] = access_kind;
  put16(block, 7, length);
  return block;
}

CommandBlock configure_lun(uint8_t sub_code, uint32_t address, uint16_t length,
                           bool length_in_sectors) {
  CommandBlock block = vendor(kSubConfigureLun);
  put32(block, 2, address);
  block.bytes[6] = sub_code;
  // In sectors, a length of 0x2000 bytes gives 16 in C7-C8; otherwise the byte count goes as is.
  put16(block, 7,
        length_in_sectors ? static_cast<uint16_t>((length / kSectorSize) & kConfigureLunSectorMask)
                          : length);
  return block;
}

CommandBlock config_page(uint8_t sub, uint8_t cdb_byte6, uint8_t cdb_byte11, uint16_t length) {
  CommandBlock block = vendor(sub);
  block.bytes[6] = cdb_byte6;
  put16(block, 7, length);
  block.bytes[11] = cdb_byte11;
  return block;
}

CommandBlock cache_clear() {
  return vendor(kSubCacheClear);
}

CommandBlock usd_access(const UsdAccess& access, bool write) {
  CommandBlock block = vendor(kSubUsdAccess);
  put32(block, 2, access.address);
  block.bytes[6] = access.mode;
  put16(block, 7, access.length);
  block.bytes[11] = access.cdb_byte11;
  block.bytes[12] = access.cdb_byte12;
  block.bytes[13] = access.cdb_byte13;
  // Only writes mark C14; reads leave it 0, while C11-C13 come from the caller either way.
  if (write)
    block.bytes[14] = kUsdAccessWriteC14;
  return block;
}

CommandBlock usd_power(uint8_t cdb_byte6, uint8_t cdb_byte11, uint8_t cdb_byte12, uint16_t length) {
  // config_page's layout with C12 added; C9-C10 stay 0.
  CommandBlock block = config_page(kSubUsdPower, cdb_byte6, cdb_byte11, length);
  block.bytes[12] = cdb_byte12;
  return block;
}

CommandBlock isp_access(uint8_t mode, uint32_t address) {
  CommandBlock block = vendor(kSubIspAccess);
  put32(block, 2, address);
  block.bytes[6] = mode;
  // Only the init-segment mode sets C8; every other mode leaves C7-C15 zero.
  if (mode == kIspModeInitSegment)
    block.bytes[8] = kIspInitSegmentC8;
  return block;
}

CommandBlock control_access(uint8_t mode, uint8_t cdb_byte11, uint32_t address, uint16_t length,
                            bool write) {
  CommandBlock block = vendor(kSubControlAccess);
  put32(block, 2, address);
  block.bytes[6] = mode;
  block.bytes[11] = cdb_byte11;
  // The flash-ID mode sets C8 whether or not it writes; otherwise only sector writes fill C7-C8,
  // with the length as a sector count in C8 alone, and every other case sends no length.
  if (mode == kControlModeFlashId) {
    block.bytes[8] = kControlFlashIdC8;
  } else if (write && mode == kControlModeSectors) {
    block.bytes[7] = 0;
    block.bytes[8] = sectors_low(length);
  }
  return block;
}

CommandBlock spare_access(uint8_t mode, uint8_t cdb_byte9, uint8_t cdb_byte10, uint32_t address,
                          uint16_t length) {
  CommandBlock block = vendor(kSubBlockAccess);
  put32(block, 2, address);
  block.bytes[6] = mode;
  put16(block, 7, length);
  block.bytes[9] = cdb_byte9;
  block.bytes[10] = cdb_byte10;
  return block;
}

CommandBlock block_access_read(const PageAccess& access) {
  CommandBlock block = page_read(kSubBlockAccess, access);
  // page_read left C2-C5 zero; the block family puts the full 32-bit address there.
  put32(block, 2, access.address);
  return block;
}

CommandBlock block_access_write(const PageAccess& access, const SpareValues& spare) {
  CommandBlock block = page_write(kSubBlockAccess, access, spare);
  put32(block, 2, access.address);
  return block;
}

// The word commands carry a 16-bit word address in C4-C5; C2-C3 stay 0.
CommandBlock word_access_read(const PageAccess& access) {
  CommandBlock block = page_read(kSubLunConfig, access);
  // The cast keeps the low 16 bits: address 0x12345 goes out as 0x2345.
  put16(block, 4, static_cast<uint16_t>(access.address));
  return block;
}

CommandBlock word_access_write(const PageAccess& access, const SpareValues& spare) {
  CommandBlock block = page_write(kSubLunConfig, access, spare);
  put16(block, 4, static_cast<uint16_t>(access.address));
  return block;
}

CommandBlock block_operation(uint8_t mode, uint32_t address) {
  CommandBlock block = vendor(kSubBlockAccess);
  put32(block, 2, address);
  block.bytes[6] = mode;
  return block;
}

CommandBlock block_mark(uint8_t mode, uint32_t address, uint8_t cdb_byte8, uint8_t cdb_byte11,
                        uint8_t cdb_byte12) {
  CommandBlock block = vendor(kSubBlockMark);
  put32(block, 2, address);
  block.bytes[6] = mode;
  block.bytes[8] = cdb_byte8;
  block.bytes[11] = cdb_byte11;
  block.bytes[12] = cdb_byte12;
  return block;
}

CommandBlock block_status(const BlockStatus& status) {
  CommandBlock block = vendor(kSubBlockStatus);
  put32(block, 2, status.address);
  block.bytes[6] = status.mode;
  put16(block, 7, status.length);
  block.bytes[9] = status.cdb_byte9;
  block.bytes[10] = status.cdb_byte10;
  block.bytes[11] = status.cdb_byte11;
  block.bytes[12] = status.cdb_byte12;
  return block;
}

CommandBlock flash_test_read(uint8_t mode, uint8_t ce, uint8_t ch, uint16_t block_number,
                             uint8_t c3) {
  CommandBlock block = vendor(kSubFlashTest);
  // ce goes in the high nibble and ch in the low, so ce 2 and ch 3 give 0x23; each stays in its
  // own nibble only for 0-15.
  block.bytes[2] = static_cast<uint8_t>(ce * 16 + ch);
  block.bytes[3] = c3;
  put16(block, 4, block_number);
  block.bytes[6] = mode;
  return block;
}

CommandBlock flash_mode(uint8_t mode) {
  CommandBlock block = vendor(kSubFlashTest);
  block.bytes[6] = mode;
  return block;
}

CommandBlock copy_slc_to_tlc(uint8_t mode, uint16_t block_number, uint8_t c3, uint16_t value) {
  CommandBlock block = vendor(kSubFlashTest);
  block.bytes[3] = c3;
  put16(block, 4, block_number);
  block.bytes[6] = mode;
  put16(block, 7, value);
  return block;
}

CommandBlock mlc_vb_write(uint8_t mode, uint16_t block_number, uint16_t value) {
  CommandBlock block = vendor(kSubFlashTest);
  put16(block, 4, block_number);
  block.bytes[6] = mode;
  put16(block, 7, value);
  return block;
}

CommandBlock from_test_block(const TestCommandBlock& test) {
  CommandBlock block;
  // Every field is copied, so the result depends only on the TestCommandBlock; value32 goes
  // big-endian into C2-C5 and value16 into C7-C8.
  block.length = 16;
  block.bytes[0] = test.opcode[0];
  block.bytes[1] = test.opcode[1];
  put32(block, 2, test.value32);
  block.bytes[6] = test.c6;
  put16(block, 7, test.value16);
  block.bytes[9] = test.c9;
  block.bytes[10] = test.c10;
  block.bytes[11] = test.c11;
  block.bytes[12] = test.c12;
  block.bytes[13] = test.c13;
  block.bytes[14] = test.c14;
  block.bytes[15] = test.c15;
  return block;
}

}  // namespace cdb
}  // namespace osprey::commands
