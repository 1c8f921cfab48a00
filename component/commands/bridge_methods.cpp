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

// Little-endian in the test block; it travels big-endian.
void put_le(uint8_t* field, uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    field[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int bridge_area_access(CVCommCMDControl& vendor, platform::scsi::Handle handle, uint8_t area_mode,
                       uint8_t flag, uint8_t c12, uint8_t c13, uint32_t address, uint16_t length,
                       uint8_t* data) {
  return flag == 1 ? vendor.USDAccessRead(handle, area_mode, mode::kBridgeReadC11, 0, 0, address,
                                          length, data, c12, c13)
                   : vendor.USDAccessWrite(handle, area_mode, flag, 0, 0, address, length, data,
                                           c12, c13);
}

TestCommandBlock spi_command_block(uint8_t operation, uint32_t value32, uint32_t address,
                                   uint8_t byte, uint16_t value16, uint16_t length) {
  TestCommandBlock block{};
  block.operation[0] = kVendorOp;
  block.operation[1] = kSubUsdAccess;
  put_le(block.value, address, 4);
  block.c6 = mode::kBridgeSpi;
  put_le(block.length, length, 2);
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
  // Fields as they land: C2 in the top byte of the value, C8 in the low byte
  // of the length.
  TestCommandBlock block{};
  block.operation[0] = kAtaPassThrough12;
  block.operation[1] = kAtaPioDataIn;
  put_le(block.value, uint32_t{kAtaTransferFromDevice} << 24, 4);
  put_le(block.length, kAtaDevice, 2);
  block.c9 = kAtaIdentifyDevice;
  return block;
}

}  // namespace osprey::commands
