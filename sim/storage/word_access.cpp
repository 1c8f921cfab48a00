// The word access to large table pages: the word address names a block of
// CE 0 / CH 0, and the bytes go to its first pages like any page write, spare
// bytes included, so an erase or a page read sees them too.

#include "sim/storage/command_handlers.h"
#include "sim/storage/storage_commands.h"

namespace sim::storage {
namespace {

constexpr size_t kSectorBytes = 512;
constexpr size_t kCommandSpareBytes = 6;  // bytes 10..15, as in a page write

}  // namespace

bool is_word_access(const Command& command) {
  const size_t length = command.data.size();
  const bool sectors = length >= kSectorBytes && length % kSectorBytes == 0 &&
                       command.at(8) == ((length / kSectorBytes) & 0xFF);
  return (command.at(6) == kWordWrite && command.writes()) ||
         (command.at(6) == kWordRead && command.reads() && sectors && command.be16(7) != length);
}

ScsiReply handle_word_access(FlashDriveState& state, const Command& command) {
  const NandRow place{0, 0, command.be16(4), 0};
  if (!state.nand.valid(place)) {
    return invalid_field();
  }
  const uint32_t row = state.nand.encode(place);
  if (command.writes()) {
    const NandResult result =
        state.nand.program(row, command.data, command.cdb.subspan(10, kCommandSpareBytes));
    return result == NandResult::kOk ? good(command.data.size())
                                     : nand_failure(result, kAscWriteError);
  }
  const NandResult result = state.nand.read(row, command.data);
  if (result != NandResult::kOk) {
    return nand_failure(result, 0x11);
  }
  const uint32_t page_bytes = state.nand.geometry().page_bytes();
  state.nand.add_read_us((command.data.size() + page_bytes - 1) / page_bytes);
  return good(command.data.size());
}

}  // namespace sim::storage
