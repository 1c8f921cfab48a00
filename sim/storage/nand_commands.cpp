// Page, spare and block access to the NAND flash, block marks and reports.

#include <algorithm>
#include <array>

#include "sim/storage/command_handlers.h"
#include "sim/storage/flash_test_model.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

// Spare bytes for a page write come from the CDB itself, at offsets 10 to 15, which is why
// handle_nand_access refuses CDBs shorter than 16 bytes.
constexpr size_t kCommandSpareBytes = 6;  // bytes 10..15 of a page write
constexpr uint8_t kEraseDone = 0x00;
constexpr uint8_t kRawAccessBit = 0x80;    // C9: system page, no translation
constexpr uint8_t kScramblerOnBit = 0x01;  // of the encryption register

// Ordinary pages pass the scrambler both ways, so they read back as written.
// A raw access is meant to bypass it; when the host left the scrambler on,
// the bytes go through it all the same, and a system page written that way
// reads back garbled once the scrambler is off.
void scramble_raw(const FlashDriveState& state, const Command& command, std::span<uint8_t> data) {
  // The bytes change only when both the raw-access bit in CDB byte 9 and the scrambler bit of the
  // encryption register are set; if either is clear the buffer is left untouched.
  if (!(command.at(9) & kRawAccessBit) || !(state.register_at(kRegEncryption) & kScramblerOnBit)) {
    return;
  }
  // Each mask byte depends only on its position, and XOR undoes itself, so passing the same buffer
  // through this loop twice restores it.
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] ^= static_cast<uint8_t>(0xA5 ^ (i * 29));
  }
}

ScsiReply page_read(FlashDriveState& state, const Command& command, uint32_t row) {
  if (!command.flows(ScsiDirection::kFromDevice)) {
    return invalid_field();
  }
  const NandResult result = state.nand.read(row, command.data);
  if (result != NandResult::kOk) {
    return nand_failure(result, 0x11);
  }
  const uint32_t page_bytes = state.nand.geometry().page_bytes();
  // Read time is charged in whole pages, rounded up: with 4096-byte pages a 5000-byte transfer
  // counts as 2.
  state.nand.add_read_us((command.data.size() + page_bytes - 1) / page_bytes);
  scramble_raw(state, command, command.data);
  return good(command.data.size());
}

ScsiReply page_write(FlashDriveState& state, const Command& command, uint32_t row) {
  if (!command.flows(ScsiDirection::kToDevice)) {
    return invalid_field();
  }
  // The scrambling works on a copy, so the host's buffer stays as sent while the stored bytes may
  // differ from it.
  std::vector<uint8_t> stored(command.data.begin(), command.data.end());
  scramble_raw(state, command, stored);
  const bool scrambler_on = state.register_at(kRegEncryption) & kScramblerOnBit;
  const NandResult result =
      state.nand.program(row, stored, command.cdb.subspan(10, kCommandSpareBytes), scrambler_on);
  if (result != NandResult::kOk) {
    return nand_failure(result, kAscWriteError);
  }
  // Reached only after a successful program, so note_slc_block is not called for a failed write.
  note_slc_block(state, row);
  return good(command.data.size());
}

ScsiReply erase(FlashDriveState& state, const Command& command, uint32_t row) {
  const NandResult result = state.nand.erase(row);
  if (result != NandResult::kOk) {
    return nand_failure(result, kAscEraseFailure);
  }
  note_slc_block(state, row);
  return send(command, std::array<uint8_t, 1>{kEraseDone});
}

ScsiReply spare_read(FlashDriveState& state, const Command& command, uint32_t row) {
  // The transfer is the smaller of the CDB length in bytes 7 and 8 and the host buffer: asking for
  // 64 bytes into a 16-byte buffer reads 16.
  const size_t length = std::min<size_t>(command.be16(7), command.data.size());
  if (!command.flows(ScsiDirection::kFromDevice)) {
    return invalid_field();
  }
  const NandResult result = state.nand.read_spare(row, command.data.first(length));
  // Time is charged and show_mark runs before the result is checked, so both happen whether or not
  // read_spare succeeded.
  state.nand.add_read_us(1);
  show_mark(state, row, command.data.first(length));
  return result == NandResult::kOk ? good(length) : nand_failure(result, 0x11);
}

ScsiReply spare_write(FlashDriveState& state, const Command& command, uint32_t row) {
  if (!command.flows(ScsiDirection::kToDevice)) {
    return invalid_field();
  }
  const auto in = command.payload(command.be16(7));
  const NandResult result = state.nand.write_spare(row, in);
  return result == NandResult::kOk ? good(in.size()) : nand_failure(result, kAscWriteError);
}

}  // namespace

ScsiReply nand_failure(NandResult result, uint8_t asc) {
  // An address outside the flash is answered as an invalid field; every other NAND failure becomes
  // a medium error carrying the caller's additional sense code.
  return result == NandResult::kOutOfRange ? invalid_field()
                                           : check_condition(kSenseMediumError, asc);
}

ScsiReply handle_nand_access(FlashDriveState& state, const Command& command) {
  // Sixteen bytes cover the row in bytes 2 to 5, the operation in byte 6, the length in bytes 7
  // and 8 and the page write's spare bytes at 10 to 15.
  if (command.cdb.size() < 16) {
    return invalid_field();
  }
  const uint32_t row = command.be32(2);
  switch (command.at(6)) {
    case kNandSpareRead:
      return spare_read(state, command, row);
    case kNandSpareWrite:
      return spare_write(state, command, row);
    case kNandPageRead:
      return page_read(state, command, row);
    case kNandPageWrite:
      return page_write(state, command, row);
    case kNandErase:
      return erase(state, command, row);
    default:
      return invalid_field();
  }
}

ScsiReply handle_block_mark(FlashDriveState& state, const Command& command) {
  const uint32_t row = command.be32(2);
  // The row is decoded and checked before either operation, so an address outside the flash gets
  // an invalid field for both status reads and marks.
  if (!state.nand.valid(state.nand.decode(row))) {
    return invalid_field();
  }
  switch (command.at(6)) {
    case kMarkStatusRead: {
      const uint8_t status = state.nand.is_bad(row) ? kBlockBad : kBlockGood;
      return send(command, {&status, 1});
    }
    case kMarkBad:
      // mark_takes decides whether the mark is stored; the program time below is added either way,
      // so a refused mark still adds busy time.
      if (mark_takes(state, row)) {
        state.nand.mark_bad(row);
      }
      state.nand.set_busy_us(state.nand.busy_us() + state.nand.timing().program_us);
      return good();
    default:
      return invalid_field();
  }
}

ScsiReply handle_block_status(FlashDriveState& state, const Command& command) {
  const uint32_t row = command.be32(2);
  const uint8_t mode = command.at(6);
  if (mode != kStatusCheck && mode != kStatusEraseSystem) {
    return invalid_field();
  }
  // The CDB length in bytes 7 and 8 sizes the report and is also the count handed to
  // erase_system_blocks; a length of zero gives an empty report.
  std::vector<uint8_t> report(command.be16(7));
  if (mode == kStatusEraseSystem) {
    state.nand.erase_system_blocks(row, static_cast<uint32_t>(report.size()));
  }
  const bool scrambler_on = state.register_at(kRegEncryption) & kScramblerOnBit;
  if (state.nand.block_status(row, report, scrambler_on) != NandResult::kOk) {
    return invalid_field();
  }
  // Read time is charged one unit per report byte.
  state.nand.add_read_us(report.size());
  return send(command, report);
}

ScsiReply handle_tlc_test(FlashDriveState& state, const Command& command) {
  // The test mode switch carries one parameter byte somewhere in the block.
  const auto params = command.cdb.subspan(std::min<size_t>(2, command.cdb.size()));
  const auto set = std::find_if(params.begin(), params.end(), [](uint8_t b) { return b != 0; });
  state.flash_test.tlc_test_mode = set == params.end() ? 0 : *set;
  return good();
}

}  // namespace sim::storage
