// Register and memory access, LUN configuration and settings, the security
// store and the cache clear.

#include <algorithm>
#include <array>

#include "sim/storage/area_access.h"
#include "sim/storage/command_handlers.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

// LUN data addresses and lengths are given in sectors of this size.
constexpr size_t kSectorBytes = 512;
// Bits of the byte that kSecurityCheck returns; a store with a password set that is also unlocked
// reports 0x03.
constexpr uint8_t kSecurityPasswordSet = 0x01;
constexpr uint8_t kSecurityUnlocked = 0x02;

// Answers a one-byte or small read from a settings value.
ScsiReply send_bytes(const Command& command, std::span<const uint8_t> bytes) {
  // The requested length is in bytes 7-8, big-endian; send then also cuts the answer to the host
  // buffer, so a multi-byte id asked for with length 1 sends only its first byte.
  const size_t length = command.be16(7);
  return send(command, bytes.first(std::min(bytes.size(), length)));
}

// Settings writes carry their value in byte 11 and move no data.
ScsiReply set_byte(uint8_t& target, const Command& command) {
  // Any data buffer is ignored, and the reply reports no transfer.
  target = command.at(11);
  return good();
}

}  // namespace

// Byte 6 selects the store and direction, bytes 4-5 give the address and bytes 7-8 the length.
// Code memory has read cases only, so any other mode code falls through to invalid field.
ScsiReply handle_register(FlashDriveState& state, const Command& command) {
  const uint16_t address = command.be16(4);
  const size_t length = command.be16(7);
  switch (command.at(6)) {
    case kAccessCodeRead:
      return read_store(command, state.code_memory, address, length);
    case kAccessDataRead:
      return read_store(command, state.data_memory, address, length);
    case kAccessDataWrite:
      return write_store(command, state.data_memory, address, length);
    case kAccessRegisterRead:
      return read_store(command, state.registers, address, length);
    case kAccessRegisterWrite: {
      // Writes are logged only after the store write has succeeded.
      const ScsiReply reply = write_store(command, state.registers, address, length);
      if (reply.status == kScsiGood) {
        const auto bytes = command.payload(length);
        // Each byte is logged with its own address, in order: three bytes at 0x1000 log 0x1000,
        // 0x1001 and 0x1002.
        for (size_t i = 0; i < bytes.size(); ++i) {
          state.register_writes.push_back({static_cast<uint16_t>(address + i), bytes[i]});
        }
      }
      return reply;
    }
    default:
      return invalid_field();
  }
}

// The address comes from the four bytes 2-5, ahead of the mode in byte 6 and the length in bytes
// 7-8.
ScsiReply handle_configure_lun(FlashDriveState& state, const Command& command) {
  const uint32_t address = command.be32(2);
  const size_t length = command.be16(7);
  // Only the low seven bits of the length count here, as sectors, so at most 127 can be asked for:
  // 0x0083 gives 3 sectors, which is 1536 bytes. The device id and config cases use the full byte
  // length instead.
  const size_t sector_length = (command.be16(7) & 0x7F) * kSectorBytes;
  switch (command.at(6)) {
    case kLunCpuReset:
      // A CPU reset must move no data.
      if (!command.data.empty()) {
        return invalid_field();
      }
      ++state.control.cpu_resets;
      // Copies the configured count, so the countdown starts again from that count on every reset.
      state.control.not_ready_left = state.control.not_ready_after_reset;
      return good();
    case kLunDeviceId:
      return read_area(command, state.device_id, address, length);
    case kLunConfigRead:
      return read_area(command, state.lun_config, address, length);
    case kLunConfigWrite:
      return write_area(command, state.lun_config, address, length);
    case kLunDataRead:
      // The sector address is widened to 64 bits before scaling, so sector 0x01000000 becomes byte
      // 0x200000000 rather than wrapping.
      return read_store(command, state.lun_data, uint64_t{address} * kSectorBytes, sector_length);
    case kLunDataWrite:
      return write_store(command, state.lun_data, uint64_t{address} * kSectorBytes, sector_length);
    default:
      return invalid_field();
  }
}

// Byte 6 picks the setting. The change codes only count, reads answer through send_bytes, and
// writes take their value from byte 11.
ScsiReply handle_lun_settings(FlashDriveState& state, const Command& command) {
  LunSettings& lun = state.lun;
  switch (command.at(6)) {
    case kLunDeviceChange:
      ++lun.device_changes;
      return good();
    case kLunMediaChange:
      ++lun.media_changes;
      return good();
    case kLunWriteProtect:
      return set_byte(lun.write_protect, command);
    case kLunTypeRead:
      return send_bytes(command, {&lun.type, 1});
    case kLunTypeWrite:
      return set_byte(lun.type, command);
    case kLunNumberRead:
      return send_bytes(command, {&lun.number, 1});
    case kLunNumberWrite:
      return set_byte(lun.number, command);
    case kLunIdRead:
      return send_bytes(command, lun.id);
    case kLunIdWrite:
      // Only the first id byte is written; the others keep their values.
      return set_byte(lun.id[0], command);
    case kLunLogIndex:
      return send_bytes(command, {&lun.log_index, 1});
    case kLunHidIndex:
      return send_bytes(command, lun.hid_index);
    default:
      return invalid_field();
  }
}

ScsiReply handle_security(FlashDriveState& state, const Command& command) {
  SecurityStore& security = state.security;
  const size_t length = command.be16(7);
  switch (command.at(6)) {
    case kSecurityFwKey:
      return send_bytes(command, {&security.fw_key, 1});
    case kSecurityInitPassword: {
      // An empty buffer passes this check, and the password then becomes empty while the store is
      // still marked unlocked.
      if (!command.flows(ScsiDirection::kToDevice)) {
        return invalid_field();
      }
      const auto in = command.payload(length);
      security.password.assign(in.begin(), in.end());
      security.unlocked = true;
      return good(in.size());
    }
    case kSecurityGetPassword: {
      // Only an unlocked store hands out its password.
      if (!security.unlocked) {
        return check_condition(kSenseDataProtect, kAscSecurityError, kAscqAccessNotAuthorized);
      }
      // The copy is padded with zeros or cut to the requested length: a 4-byte password asked for
      // with length 8 sends the 4 bytes and then four zeros.
      std::vector<uint8_t> password = security.password;
      password.resize(length, 0);
      return send(command, password);
    }
    case kSecurityVerifyPassword: {
      if (!command.flows(ScsiDirection::kToDevice)) {
        return invalid_field();
      }
      const auto in = command.payload(length);
      // The whole payload must equal the whole password, length included, and an empty password
      // never matches. A failed attempt also locks the store again.
      security.unlocked =
          !security.password.empty() &&
          std::equal(in.begin(), in.end(), security.password.begin(), security.password.end());
      return security.unlocked
                 ? good(in.size())
                 : check_condition(kSenseIllegalRequest, kAscInvalidFieldInParameters);
    }
    case kSecurityCheck: {
      const uint8_t status = (security.password.empty() ? 0 : kSecurityPasswordSet) |
                             (security.unlocked ? kSecurityUnlocked : 0);
      return send_bytes(command, {&status, 1});
    }
    default:
      return invalid_field();
  }
}

// Only counted; a command that carries data is refused.
ScsiReply handle_cache_clear(FlashDriveState& state, const Command& command) {
  if (!command.data.empty()) {
    return invalid_field();
  }
  ++state.control.cache_clears;
  return good();
}

}  // namespace sim::storage
