// TEST UNIT READY, REQUEST SENSE, INQUIRY, START STOP UNIT, READ CAPACITY,
// READ(10) and WRITE(10) over the sparse disk.

#include <algorithm>
#include <array>
#include <string>

#include "sim/storage/area_access.h"
#include "sim/storage/command_handlers.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

// Logical block size used in READ CAPACITY replies and for turning block addresses into byte
// offsets on the disk.
constexpr uint32_t kBlockBytes = 512;
constexpr size_t kInquiryBytes = 96;
constexpr uint8_t kVpdSupportedPages = 0x00;
constexpr uint8_t kVpdSerialNumber = 0x80;

// The field is space-padded and the text cut to fit: ABC in an 8-byte field becomes ABC followed
// by five spaces.
void put_text(std::span<uint8_t> field, const std::string& text) {
  std::fill(field.begin(), field.end(), ' ');
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

void put_be32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
}

ScsiReply not_ready() {
  return check_condition(kSenseNotReady, kAscMediumNotPresent);
}

ScsiReply inquiry(const FlashDriveState& state, const Command& command) {
  // Allocation length comes from bytes 3 and 4; limited trims the host buffer to it, so send gets
  // a buffer no longer than that length.
  const size_t allocation = command.be16(3);
  const Command limited{command.cdb, command.direction,
                        command.data.first(std::min(allocation, command.data.size()))};
  if (command.at(1) & 0x01) {  // vital product data
    std::vector<uint8_t> page{0x00, command.at(2), 0x00, 0x00};
    if (command.at(2) == kVpdSupportedPages) {
      page.insert(page.end(), {kVpdSupportedPages, kVpdSerialNumber});
    } else if (command.at(2) == kVpdSerialNumber) {
      page.insert(page.end(), state.identity.serial.begin(), state.identity.serial.end());
    } else {
      return invalid_field();
    }
    // Byte 3 holds the page length after the 4-byte header: the supported-pages list gives 2.
    page[3] = static_cast<uint8_t>(page.size() - 4);
    return send(limited, page);
  }
  // A nonzero page code is only allowed together with the vital product data bit.
  if (command.at(2) != 0) {
    return invalid_field();
  }
  std::array<uint8_t, kInquiryBytes> answer{};
  answer[0] = 0x00;  // direct access block device
  answer[1] = 0x80;  // removable medium
  answer[2] = 0x06;  // SPC-4
  answer[3] = 0x02;  // response data format
  // The additional length counts the bytes after byte 4: 96 - 5 = 91.
  answer[4] = kInquiryBytes - 5;
  put_text(std::span(answer).subspan(8, 8), state.identity.vendor);
  put_text(std::span(answer).subspan(16, 16), state.identity.product);
  put_text(std::span(answer).subspan(32, 4), state.identity.revision);
  put_text(std::span(answer).subspan(36, 4), state.identity.vendor_tag);
  return send(limited, answer);
}

ScsiReply read_capacity10(const FlashDriveState& state, const Command& command) {
  const uint64_t last = state.capacity_blocks() - 1;
  std::array<uint8_t, 8> answer{};
  // A capacity whose last block does not fit in 32 bits reports 0xFFFFFFFF here.
  put_be32(answer.data(), static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFF)));
  put_be32(answer.data() + 4, kBlockBytes);
  return send(command, answer);
}

ScsiReply read_capacity16(const FlashDriveState& state, const Command& command) {
  // READ CAPACITY(16) shares its opcode with other service actions, which are selected by the low
  // five bits of byte 1.
  if ((command.at(1) & 0x1F) != kServiceReadCapacity16) {
    return invalid_field();
  }
  const uint64_t last = state.capacity_blocks() - 1;
  std::array<uint8_t, 32> answer{};
  put_be32(answer.data(), static_cast<uint32_t>(last >> 32));
  put_be32(answer.data() + 4, static_cast<uint32_t>(last));
  put_be32(answer.data() + 8, kBlockBytes);
  // The allocation length here is the 32-bit field at bytes 10 to 13.
  const Command limited{
      command.cdb, command.direction,
      command.data.first(std::min<size_t>(command.be32(10), command.data.size()))};
  return send(limited, answer);
}

ScsiReply transfer(FlashDriveState& state, const Command& command, bool write) {
  const uint64_t lba = command.be32(2);
  const uint64_t blocks = command.be16(7);
  // The block address comes from bytes 2 to 5 and the count from bytes 7 and 8, summed in 64 bits:
  // with 1000 blocks, address 990 may move 10 blocks but not 11.
  if (lba + blocks > state.capacity_blocks()) {
    return check_condition(kSenseIllegalRequest, kAscLbaOutOfRange);
  }
  // Range is checked before write protection, so an out-of-range write reports the range error.
  if (write && state.lun.write_protect != 0) {
    return check_condition(kSenseDataProtect, kAscWriteProtected);
  }
  const uint64_t offset = lba * kBlockBytes;
  const size_t length = blocks * kBlockBytes;
  return write ? write_store(command, state.disk, offset, length)
               : read_store(command, state.disk, offset, length);
}

ScsiReply start_stop(FlashDriveState& state, const Command& command) {
  const uint8_t byte4 = command.at(4);
  // Bit 1 asks to load or eject and bit 0 picks which; without bit 1 the command only returns good
  // status.
  if (byte4 & 0x02) {  // load or eject
    state.medium_loaded = (byte4 & 0x01) != 0;
  }
  return good();
}

ScsiReply request_sense(FlashDriveState& state, const Command& command) {
  const std::vector<uint8_t> sense =
      state.last_sense.empty() ? fixed_sense(0, 0) : std::move(state.last_sense);
  state.last_sense.clear();
  const Command limited{command.cdb, command.direction,
                        command.data.first(std::min<size_t>(command.at(4), command.data.size()))};
  return send(limited, sense);
}

}  // namespace

ScsiReply handle_standard(FlashDriveState& state, const Command& command) {
  // Commands that need the medium answer NOT READY while it is ejected.
  const bool loaded = state.medium_loaded;
  switch (command.at(0)) {
    case kOpInquiry:
      return inquiry(state, command);
    case kOpRequestSense:
      return request_sense(state, command);
    case kOpStartStopUnit:
      return start_stop(state, command);
    case kOpTestUnitReady:
      // not_ready_left counts down before the medium check: with 2 left, two TEST UNIT READY
      // commands report becoming ready and the third sees the medium state.
      if (state.control.not_ready_left > 0) {
        --state.control.not_ready_left;
        return check_condition(kSenseNotReady, kAscNotReady, kAscqBecomingReady);
      }
      return loaded ? good() : not_ready();
    case kOpReadCapacity10:
      return loaded ? read_capacity10(state, command) : not_ready();
    case kOpServiceActionIn16:
      return loaded ? read_capacity16(state, command) : not_ready();
    case kOpRead10:
      return loaded ? transfer(state, command, false) : not_ready();
    case kOpWrite10:
      return loaded ? transfer(state, command, true) : not_ready();
    default:
      return invalid_opcode();
  }
}

}  // namespace sim::storage
