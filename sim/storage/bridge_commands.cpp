// The bridge's settings, firmware area and SPI flash, the controller's
// control records, the ISP download, and ATA IDENTIFY through the bridge.

#include <algorithm>
#include <array>
#include <string>

#include "sim/storage/area_access.h"
#include "sim/storage/bridge_page.h"
#include "sim/storage/command_handlers.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

// An ATA IDENTIFY DEVICE block is 256 words.
constexpr size_t kIdentifyBytes = 512;
// Set in CDB byte 11, this selects a read of the bridge's SPI store; clear means write.
constexpr uint8_t kSpiReadBit = 0x01;

ScsiReply area_by_direction(const Command& command, std::span<uint8_t> area, uint64_t offset,
                            size_t length) {
  return command.writes() ? write_area(command, area, offset, length)
                          : read_area(command, area, offset, length);
}

// A write of the whole page must carry a valid checksum, or the bridge keeps
// the page it has; partial writes reach the bytes as they are.
ScsiReply config_page_access(BridgeState& bridge, const Command& command, uint32_t address,
                             size_t length) {
  // The seal is checked only for a write that starts at 0 and whose host buffer and length field
  // both equal the page size. Such a write without a valid seal is refused with invalid field in
  // the parameter list.
  if (command.writes() && address == 0 && command.data.size() == bridge.config_page.size() &&
      length == bridge.config_page.size() && !config_page_sealed(command.data)) {
    return check_condition(kSenseIllegalRequest, kAscInvalidFieldInParameters);
  }
  return area_by_direction(command, bridge.config_page, address, length);
}

// The firmware area moves through a buffer of one piece: no command may
// cross a piece boundary.
ScsiReply firmware_access(BridgeState& bridge, const Command& command, uint32_t address,
                          size_t length) {
  const size_t moved = std::min(length, command.data.size());
  // With piece size P, a four-byte transfer at address P - 2 gives (P - 2) + 4 > P and is refused,
  // while one at P - 4 exactly fills the piece.
  if (address % BridgeState::kFirmwarePiece + moved > BridgeState::kFirmwarePiece) {
    return invalid_field();
  }
  return area_by_direction(command, bridge.firmware, address, length);
}

ScsiReply send_byte(const Command& command, uint8_t value) {
  return send(command, {&value, 1});
}

// ATA strings hold two characters per word, the first in the high byte.
void put_ata_text(std::span<uint8_t> field, const std::string& text) {
  // The text is padded with spaces or cut to the field's size, then each pair is swapped: "AB" is
  // stored as 'B', 'A'.
  std::string padded = text;
  padded.resize(field.size(), ' ');
  for (size_t i = 0; i + 1 < field.size(); i += 2) {
    field[i] = static_cast<uint8_t>(padded[i + 1]);
    field[i + 1] = static_cast<uint8_t>(padded[i]);
  }
}

}  // namespace

ScsiReply handle_bridge_access(FlashDriveState& state, const Command& command) {
  BridgeState& bridge = state.bridge;
  // The CDB carries a big-endian address in bytes 2 to 5, the sub-operation in byte 6, a
  // big-endian length in bytes 7 and 8, and a one-byte parameter in byte 11.
  const uint32_t address = command.be32(2);
  const size_t length = command.be16(7);
  switch (command.at(6)) {
    case kBridgeSpi:
      return (command.at(11) & kSpiReadBit) ? read_store(command, bridge.spi, address, length)
                                            : write_store(command, bridge.spi, address, length);
    case kBridgeConfigPage:
      return config_page_access(bridge, command, address, length);
    case kBridgeFirmware:
      return firmware_access(bridge, command, address, length);
    case kBridgeBist:
      return send_byte(command, bridge.bist);
    case kBridgeConnect:
      bridge.connect = command.at(11);
      return good();
    case kBridgeErase:
      // Erase ignores address and length and clears the whole firmware area.
      std::fill(bridge.firmware.begin(), bridge.firmware.end(), 0xFF);
      return good();
    case kBridgePartitionRead:
      return read_area(command, bridge.partition, address, length);
    case kBridgePartitionWrite:
      return write_area(command, bridge.partition, address, length);
    case kBridgeButtonRead:
      return send_byte(command, bridge.button);
    case kBridgeButtonWrite:
      if (!command.flows(ScsiDirection::kToDevice)) {
        return invalid_field();
      }
      // Without a data phase the value comes from CDB byte 11; the reply counts the one data byte
      // consumed, if any.
      bridge.button = command.data.empty() ? command.at(11) : command.data[0];
      return good(command.data.empty() ? 0 : 1);
    default:
      return invalid_field();
  }
}

ScsiReply handle_bridge_power(FlashDriveState& state, const Command& command) {
  BridgeState& bridge = state.bridge;
  switch (command.at(6)) {
    case kPowerInfo:
      // The power information is cut to the CDB's length field.
      return send(command, std::span<const uint8_t>(bridge.power_info)
                               .first(std::min<size_t>(command.be16(7), bridge.power_info.size())));
    case kPowerSuspendOn:
      bridge.suspend = true;
      return good();
    case kPowerSuspendOff:
      bridge.suspend = false;
      return good();
    case kPowerTimer:
      // Bytes 11 and 12 form the timer, high byte first.
      bridge.timer = static_cast<uint16_t>(command.at(11) << 8 | command.at(12));
      return good();
    case kPowerLed:
      bridge.led = command.at(11);
      return good();
    default:
      return invalid_field();
  }
}

ScsiReply handle_control_access(FlashDriveState& state, const Command& command) {
  ControlState& control = state.control;
  const uint32_t address = command.be32(2);
  // Unlike the bridge commands, these take their length from the host buffer, not from the CDB.
  const size_t length = command.data.size();
  switch (command.at(6)) {
    case kControlFlashId: {
      // The flash ID is chosen by the chip key built from byte 11 and the address.
      return send(command, state.nand.flash_id(NandArray::chip_key(command.at(11), address)));
    }
    case kIspDownload:
      return write_store(command, control.isp, address, length);
    case kControlSysReadyRead:
      return send_byte(command, control.sys_ready);
    case kControlSysReadyWrite:
      control.sys_ready = command.at(11);
      return good();
    case kControlSysAddressRead:
      return read_area(command, control.sys_address, 0, length);
    case kControlSysAddressWrite:
      return write_area(command, control.sys_address, 0, length);
    case kControlFlashMethodRead:
      return read_area(command, control.flash_method, 0, length);
    case kControlFlashMethodWrite:
      return write_area(command, control.flash_method, 0, length);
    default:
      return invalid_field();
  }
}

ScsiReply handle_isp_access(FlashDriveState& state, const Command& command) {
  switch (command.at(6)) {
    case kIspEndSegment:
      // Ending a segment only counts it; the ISP store itself is not touched.
      ++state.control.isp_segments_ended;
      return good();
    case kIspDownload:
      return write_store(command, state.control.isp, command.be32(2), command.data.size());
    default:
      return invalid_field();
  }
}

ScsiReply handle_ata_pass_through(FlashDriveState& state, const Command& command) {
  // Only IDENTIFY DEVICE, given in CDB byte 9, is answered; every other ATA command is refused.
  if (command.at(9) != kAtaIdentifyDevice) {
    return invalid_field();
  }
  std::array<uint8_t, kIdentifyBytes> identify{};
  // Byte offsets are twice the word numbers, so words 10 to 19 are bytes 20 to 39. Every word not
  // filled here stays zero.
  put_ata_text(std::span(identify).subspan(20, 20), state.identity.serial);   // words 10-19
  put_ata_text(std::span(identify).subspan(46, 8), state.identity.revision);  // words 23-26
  put_ata_text(std::span(identify).subspan(54, 40),                           // words 27-46
               state.identity.vendor + " " + state.identity.product);
  return send(command, identify);
}

}  // namespace sim::storage
