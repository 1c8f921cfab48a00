/*
 * Builds the bridge requests that several methods share: bridge_area_access picks the vendor read
 * or write call for an area transfer, and the other two fill a TestCommandBlock field by field,
 * which cdb::from_test_block then lays out as bytes 0-15 with value32 in C2-C5 and value16 in
 * C7-C8.
 */
#include "component/commands/bridge_methods.h"

#include "component/commands/command_constants.h"
#include "component/commands/method_modes.h"

namespace osprey::commands {
namespace {

constexpr uint8_t kAtaPassThrough12 = 0xA1;
constexpr uint8_t kAtaPioDataIn = 0x08;  // protocol 4 in bits 1-4
constexpr uint8_t kAtaTransferFromDevice = 0x0D;
constexpr uint8_t kAtaDevice = 0xA0;
constexpr uint8_t kAtaIdentifyDevice = 0xEC;

}  // namespace

int bridge_area_access(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t area_mode,
                       uint8_t flag, uint8_t cdb_byte12, uint8_t cdb_byte13, uint32_t address,
                       uint16_t length, uint8_t* data) {
  // Only flag 1 takes the read path, where the caller's flag is replaced by mode::kBridgeReadC11;
  // the vendor call's result is returned as is.
  return flag == 1 ? vendor.USDAccessRead(handle, area_mode, mode::kBridgeReadC11, 0, 0, address,
                                          length, data, cdb_byte12, cdb_byte13)
                   : vendor.USDAccessWrite(handle, area_mode, flag, 0, 0, address, length, data,
                                           cdb_byte12, cdb_byte13);
}

TestCommandBlock spi_command_block(uint8_t operation, uint32_t value32, uint32_t address,
                                   uint8_t byte, uint16_t value16, uint16_t length) {
  TestCommandBlock block{};
  block.opcode[0] = kVendorOp;
  block.opcode[1] = kSubUsdAccess;
  block.value32 = address;
  block.c6 = mode::kBridgeSpi;
  block.value16 = length;
  // C9 keeps bits 4-11 of value16: 0x1230 >> 4 is 0x123, and the cast leaves 0x23.
  block.c9 = static_cast<uint8_t>(value16 >> 4);
  block.c10 = byte;
  block.c11 = operation;
  block.c12 = static_cast<uint8_t>(value32 >> 24);
  block.c13 = static_cast<uint8_t>(value32 >> 16);
  block.c14 = static_cast<uint8_t>(value32 >> 8);
  block.c15 = static_cast<uint8_t>(value32);
  return block;
}

TestCommandBlock ata_identify_block() {
  // C2 travels as the top byte of the 32-bit value, C8 as the low byte of
  // the 16-bit one.
  TestCommandBlock block{};
  block.opcode[0] = kAtaPassThrough12;
  block.opcode[1] = kAtaPioDataIn;
  block.value32 = uint32_t{kAtaTransferFromDevice} << 24;
  // 0xA0 fits in the low byte, so C7 stays 0.
  block.value16 = kAtaDevice;
  block.c9 = kAtaIdentifyDevice;
  return block;
}

}  // namespace osprey::commands
